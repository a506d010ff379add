// Entry point of the panel page.
import { connectShell } from './app/shell';

const root = document.getElementById('app');
if (root) {
  const view = document.createElement('div');
  view.className = 'loading';
  const brand = document.createElement('div');
  brand.className = 'brand';
  brand.textContent = 'Vantro';
  const dots = document.createElement('div');
  dots.className = 'dots';
  dots.textContent = '...';
  view.append(brand, dots);
  root.replaceChildren(view);
}
// Exposed for the integration tests, which drive the bridge from the page.
(window as unknown as { vantroShell: unknown }).vantroShell = connectShell();
