import { defineConfig } from 'vitest/config';

export default defineConfig({
  define: { __VANTRO_SERVICE_ORIGIN__: JSON.stringify('https://vantro.test') },
  test: {
    include: ['panel/**/*.test.ts'],
    environment: 'node',
  },
});
