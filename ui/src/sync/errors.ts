// The account pages read failures through the shared texts of account/errors.ts.
export { esAltaDeCuentaPorBorrar, falloDeLaSesion, textoDeError } from '../account/errors';
