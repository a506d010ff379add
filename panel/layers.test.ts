/// <reference types="node" />
// The panel's folders form layers, and an import only points down: a module
// never imports from a folder above its own, nor takes part in an import
// circle (type-only imports count too).
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

/** Each folder's layer; a folder imports only from folders of a lower layer. The entry point sits on top. */
const LAYERS: Record<string, number> = {
  generated: 0,
  base: 1,
  shell: 2,
  clock: 2,
  service: 3,
  store: 4,
  views: 5,
  app: 6,
  '.': 7,
};

const IMPORT = /^\s*(?:import|export)\b[^'";]*?\bfrom\s+'([^']+)'|^\s*import\s+'([^']+)'/gm;

/** The panel's own imports in a module's source (relative ones and the build's
 * generated modules, "@generated/…"), as paths from the panel folder. */
function importsOf(path: string, source: string): string[] {
  const found: string[] = [];
  for (const match of source.matchAll(IMPORT)) {
    const target = match[1] ?? match[2] ?? '';
    if (target.startsWith('@generated/')) {
      found.push(`generated/${target.slice('@generated/'.length)}.ts`);
      continue;
    }
    if (!target.startsWith('.')) continue;
    const resolved = normalize(join(dirname(path), target));
    found.push(resolved.endsWith('.ts') ? resolved : `${resolved}.ts`);
  }
  return found;
}

function folderOf(path: string): string {
  const slash = path.indexOf('/');
  return slash === -1 ? '.' : path.slice(0, slash);
}

/** Every import that points up or sideways, or into a folder without a layer, and every circle among `sources`. */
export function layerFaults(sources: ReadonlyMap<string, string>): string[] {
  const faults: string[] = [];
  const graph = new Map<string, string[]>();
  for (const [path, source] of sources) {
    const from = folderOf(path);
    const targets = importsOf(path, source);
    graph.set(path, targets);
    const layer = LAYERS[from];
    if (layer === undefined) {
      faults.push(`${path}: the folder ${from} has no layer`);
      continue;
    }
    for (const target of targets) {
      const to = folderOf(target);
      const below = to === from || (LAYERS[to] ?? Infinity) < layer;
      if (!below) faults.push(`${path} imports ${target}, which is not below it`);
    }
  }
  // Depth-first search: a module met again while still on the path closes a circle.
  const done = new Set<string>();
  const onPath: string[] = [];
  const visit = (path: string): void => {
    if (done.has(path)) return;
    const at = onPath.indexOf(path);
    if (at !== -1) {
      faults.push(`circle: ${[...onPath.slice(at), path].join(' -> ')}`);
      return;
    }
    onPath.push(path);
    for (const target of graph.get(path) ?? []) if (graph.has(target)) visit(target);
    onPath.pop();
    done.add(path);
  };
  for (const path of graph.keys()) visit(path);
  return faults;
}

function panelSources(): Map<string, string> {
  const root = dirname(fileURLToPath(import.meta.url));
  const sources = new Map<string, string>();
  const walk = (folder: string): void => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.ts')) sources.set(relative(root, path), readFileSync(path, 'utf8'));
    }
  };
  walk(root);
  return sources;
}

describe('the panel layers', () => {
  it('every import of the panel points down, and none closes a circle', () => {
    const sources = panelSources();
    expect(sources.has('app/panel.ts')).toBe(true);
    expect(layerFaults(sources)).toEqual([]);
  });

  it('finds an import that points up, one into a folder without a layer, and a circle', () => {
    const fixture = new Map([
      ['service/fetch.ts', "import type { Shell } from '../app/shell';\n"],
      ['app/shell.ts', "export interface Shell {}\n"],
      ['widgets/knob.ts', "import { x } from '../base/x';\n"],
      ['base/x.ts', "import { y } from './y';\nexport const x = 1;\n"],
      ['base/y.ts', "export { x as y } from './x';\n"],
      ['generated/bridge.ts', "import { z } from '../clock/z';\n"],
      ['clock/z.ts', "import { EVENT } from '@generated/bridge';\nexport const z = 1;\n"],
    ]);
    expect(layerFaults(fixture)).toEqual([
      'service/fetch.ts imports app/shell.ts, which is not below it',
      'widgets/knob.ts: the folder widgets has no layer',
      'generated/bridge.ts imports clock/z.ts, which is not below it',
      'circle: base/x.ts -> base/y.ts -> base/x.ts',
      'circle: generated/bridge.ts -> clock/z.ts -> generated/bridge.ts',
    ]);
  });
});
