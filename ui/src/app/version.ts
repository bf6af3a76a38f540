/** This interface's version, the same as the core's it was built with. */
export const APP_VERSION: string = __APP_VERSION__;
