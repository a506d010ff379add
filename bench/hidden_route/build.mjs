// Bundles the panel's controller without its views (controller.ts) into one
// classic script for the JavaScriptCore host, with the panel build's settings:
//   node bench/hidden_route/build.mjs OUTFILE SERVICE_ORIGIN DEVICE_JSON TSCONFIG
import { build } from 'esbuild';

const [outfile, serviceOrigin, deviceJson, tsconfig] = process.argv.slice(2);
if (!outfile || !serviceOrigin || !deviceJson || !tsconfig) {
  console.error('usage: node bench/hidden_route/build.mjs OUTFILE SERVICE_ORIGIN DEVICE_JSON TSCONFIG');
  process.exit(2);
}
const device = JSON.parse(deviceJson);
await build({
  entryPoints: ['bench/hidden_route/controller.ts'],
  bundle: true,
  format: 'iife',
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
