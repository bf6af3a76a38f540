// The one way every account and sync failure becomes the text the user reads. The core
// answers with Spanish texts (its own, or the service's message as received) and a code;
// this side turns whatever failed into one text and draws it in the interface language. A
// text the English catalogue does not know is shown as received. Decisions are taken on
// codes (bridge/failure.ts), never on texts.

import { codigoDe } from '../bridge/failure';
import type { SessionState } from '../work/session/api';

export { textoDeError } from '../account/errorText';

/** The session's last failure as a failure value (its text, code and status), or null without one. */
export function falloDeLaSesion(
  estado: Pick<SessionState, 'error' | 'errorCode' | 'errorStatus'>,
): { message: string; code: string | null; status?: number } | null {
  if (!estado.error) return null;
  return {
    message: estado.error,
    code: estado.errorCode ?? null,
    ...(typeof estado.errorStatus === 'number' ? { status: estado.errorStatus } : {}),
  };
}

/** The service refused a registration because that account waits for its deletion. */
export function esAltaDeCuentaPorBorrar(fallo: unknown): boolean {
  return codigoDe(fallo) === 'signup_pending_deletion';
}
