/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

// The bridge's generated module: a CMake build passes its own folder
// (scripts/test does); `npm test` writes and reads the default one.
const generatedDir = process.env['VANTRO_PANEL_GENERATED_DIR'] ?? 'build/generated/panel';

// The device the app registers as, which the service's contract fixes: the
// app's identity (config/identity.json), as a build passes it in.
const identity = JSON.parse(readFileSync(new URL('config/identity.json', import.meta.url), 'utf8')) as {
  device: { name: string; platform: string; transport: string };
};

export default defineConfig({
  // What the build passes in (see cmake/Panel.cmake): a test origin, and the device.
  define: {
    __VANTRO_SERVICE_ORIGIN__: JSON.stringify('https://vantro.test'),
    __VANTRO_DEVICE__: JSON.stringify(identity.device),
  },
  resolve: {
    alias: { '@generated': new URL(generatedDir, `file://${process.cwd()}/`).pathname },
  },
  test: {
    include: ['panel/**/*.test.ts'],
    environment: 'node',
  },
});
