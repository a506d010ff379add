import { defineConfig } from 'vitest/config';

export default defineConfig({
  // What the build passes in (see CMakeLists.txt): a test origin, and the
  // device this build registers as, which the service's contract fixes.
  define: {
    __VANTRO_SERVICE_ORIGIN__: JSON.stringify('https://vantro.test'),
    __VANTRO_DEVICE__: JSON.stringify({ name: 'Vantro Desktop (Mac)', platform: 'macos', transport: 'apns' }),
  },
  test: {
    include: ['panel/**/*.test.ts'],
    environment: 'node',
  },
});
