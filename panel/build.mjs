// Bundles the panel into one minified ES module:
//   node panel/build.mjs OUTFILE SERVICE_ORIGIN
import { build } from 'esbuild';

const outfile = process.argv[2] ?? 'build/panel/panel.js';
const serviceOrigin = process.argv[3] ?? 'https://vantro.localhost:8443';
await build({
  entryPoints: ['panel/main.ts'],
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'safari16',
  outfile,
  legalComments: 'none',
  logLevel: 'warning',
  define: { __VANTRO_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin) },
});
