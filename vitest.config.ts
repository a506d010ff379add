/// <reference types="node" />
import { defineConfig } from 'vitest/config';

// The bridge's generated module: a CMake build passes its own folder
// (scripts/test does); `npm test` writes and reads the default one.
const generatedDir = process.env['VANTRO_PANEL_GENERATED_DIR'] ?? 'build/generated/panel';

export default defineConfig({
  // What the build passes in (see cmake/Panel.cmake): a test origin, and the
  // device this build registers as, which the service's contract fixes.
  define: {
    __VANTRO_SERVICE_ORIGIN__: JSON.stringify('https://vantro.test'),
    __VANTRO_DEVICE__: JSON.stringify({ name: 'Vantro Desktop (Mac)', platform: 'macos', transport: 'apns' }),
  },
  resolve: {
    alias: { '@generated': new URL(generatedDir, `file://${process.cwd()}/`).pathname },
  },
  test: {
    include: ['panel/**/*.test.ts'],
    environment: 'node',
  },
});
