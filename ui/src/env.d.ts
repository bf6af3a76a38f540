/** The product version from the repository's VERSION file, fixed at build time. */
declare const __APP_VERSION__: string;
