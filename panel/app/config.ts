// Settings fixed when the panel is built.
declare const __VANTRO_SERVICE_ORIGIN__: string;

/** The service's public origin, where the workspace lookup goes. */
export const DEFAULT_SERVICE_ORIGIN: string =
  typeof __VANTRO_SERVICE_ORIGIN__ === 'string' ? __VANTRO_SERVICE_ORIGIN__ : 'https://vantro.localhost:8443';
