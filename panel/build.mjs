// Bundles the panel into one minified ES module and minifies its style sheet:
//   node panel/build.mjs OUTFILE SERVICE_ORIGIN CSS_OUTFILE DEVICE_JSON TSCONFIG
// DEVICE_JSON: {"name","platform","transport"}, how the build's device
// registers with the service; TSCONFIG: the build's tsconfig.json, which
// says where its generated bridge module is.
import { build } from 'esbuild';

const [outfile, serviceOrigin, cssOutfile, deviceJson, tsconfig] = process.argv.slice(2);
if (!outfile || !serviceOrigin || !cssOutfile || !deviceJson || !tsconfig) {
  console.error('usage: node panel/build.mjs OUTFILE SERVICE_ORIGIN CSS_OUTFILE DEVICE_JSON TSCONFIG');
  process.exit(2);
}
const device = JSON.parse(deviceJson);
await build({
  entryPoints: ['panel/main.ts'],
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'safari16',
  outfile,
  tsconfig,
  legalComments: 'none',
  logLevel: 'warning',
  define: {
    __VANTRO_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin),
    __VANTRO_DEVICE__: JSON.stringify({ name: device.name, platform: device.platform, transport: device.transport }),
  },
});
await build({
  entryPoints: ['assets/styles.css'],
  minify: true,
  target: 'safari16',
  outfile: cssOutfile,
  legalComments: 'none',
  logLevel: 'warning',
});
