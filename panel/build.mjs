// Bundles the panel into one minified ES module and minifies its style sheet:
//   node panel/build.mjs OUTFILE SERVICE_ORIGIN [CSS_OUTFILE]
import { build } from 'esbuild';

const outfile = process.argv[2] ?? 'build/panel/panel.js';
const serviceOrigin = process.argv[3] ?? 'https://vantro.localhost:8443';
const cssOutfile = process.argv[4];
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
if (cssOutfile) {
  await build({
    entryPoints: ['assets/styles.css'],
    minify: true,
    target: 'safari16',
    outfile: cssOutfile,
    legalComments: 'none',
    logLevel: 'warning',
  });
}
