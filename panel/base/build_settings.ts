// Settings fixed when the panel is built: the build passes them in (the
// bundler and the unit tests' configuration define these names).
declare const __VANTRO_SERVICE_ORIGIN__: string;
declare const __VANTRO_DEVICE__: { name: string; platform: string; transport: string };

/** The service's public origin, where the workspace lookup goes. */
export const DEFAULT_SERVICE_ORIGIN: string = __VANTRO_SERVICE_ORIGIN__;

/**
 * How this build names its device to the service: the device name shown in
 * the workspace's device list, and the platform and push transport the
 * service's device registration expects for it.
 */
export const DEVICE = __VANTRO_DEVICE__;
