// Entry point of the panel page: connects to the shell, builds the service
// client and the panel, and starts it.
import { Panel } from './app/panel';
import { ApiClient } from './service/api_client';
import { shellFetch } from './service/shell_fetch';
import { connectShell } from './shell/shell';
import { followContrastPreference } from './views/appearance';

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

followContrastPreference();

const shell = connectShell();
// Exposed for the integration tests, which drive the bridge from the page.
(window as unknown as { vantroShell: unknown }).vantroShell = shell;

const root = document.getElementById('app');
if (root) {
  const panel = new Panel({
    shell,
    api: new ApiClient(shellFetch(shell)),
    root,
    storage: pageStorage(),
  });
  panel.startUp().catch((error: unknown) => console.error(error));
}
