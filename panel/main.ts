// Entry point of the panel page: connects to the shell, builds the service
// client and the controller, and starts the panel.
import { Controller } from './app/controller';
import { connectShell } from './app/shell';
import { ApiClient } from './service/api_client';
import { shellFetch } from './service/shell_fetch';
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
  const controller = new Controller({
    shell,
    api: new ApiClient(shellFetch(shell)),
    root,
    storage: pageStorage(),
  });
  controller.startUp().catch((error: unknown) => console.error(error));
}
