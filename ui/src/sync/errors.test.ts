import { afterEach, describe, expect, it } from 'vitest';
import { BridgeError } from '../bridge/failure';
import { fijarIdioma } from '../i18n/translate';
import { esAltaDeCuentaPorBorrar, falloDeLaSesion, textoDeError } from './errors';

afterEach(() => fijarIdioma('es'));

const ALTA = 'Esa cuenta está programada para eliminarse. Inicia sesión para recuperarla.';

describe('the text shown for a failure', () => {
  const cases: [string, unknown, string, string][] = [
    [
      'a service message',
      new BridgeError('Correo o contraseña inválidos.', 'service_refused', 401),
      'Correo o contraseña inválidos.',
      'Wrong email or password.',
    ],
    [
      'a service message in a plain Error',
      new Error('Correo o contraseña inválidos.'),
      'Correo o contraseña inválidos.',
      'Wrong email or password.',
    ],
    [
      'a message with spaces around it',
      ' Ese espacio no existe. ',
      ' Ese espacio no existe. ',
      "That space doesn't exist.",
    ],
    ['an unknown message, as received', new Error('Algo raro pasó'), 'Algo raro pasó', 'Algo raro pasó'],
    [
      'a service that failed without a message: drawn from its status',
      new BridgeError('Error del servidor (503).', 'service_error', 503),
      'Error del servidor (503).',
      'Server error (503).',
    ],
    [
      'the same from the session state',
      { message: 'Error del servidor (500).', code: 'service_error', status: 500 },
      'Error del servidor (500).',
      'Server error (500).',
    ],
    [
      'the status is what counts, not the text',
      new BridgeError('Error del servidor (503).', 'service_error', 502),
      'Error del servidor (503).',
      'Server error (502).',
    ],
    [
      'the text alone is not parsed',
      new Error('Error del servidor (503).'),
      'Error del servidor (503).',
      'Error del servidor (503).',
    ],
    [
      'a service refusal with a status keeps its own text',
      new BridgeError('Ese espacio no existe.', 'service_refused', 404),
      'Ese espacio no existe.',
      "That space doesn't exist.",
    ],
    [
      'the service out of reach',
      new BridgeError('No se pudo conectar con el servidor.', 'service_unreachable'),
      'No se pudo conectar con el servidor.',
      "Couldn't reach the server.",
    ],
    [
      'a full disk',
      new BridgeError('No queda espacio en el disco; no se guardó nada.', 'disk_full'),
      'No queda espacio en el disco; no se guardó nada.',
      "There's no space left on the disk; nothing was saved.",
    ],
    [
      'a disk that cannot be read or written',
      new BridgeError('No se pudo leer o escribir la base de datos en el disco.', 'io_error'),
      'No se pudo leer o escribir la base de datos en el disco.',
      "The database couldn't be read from or written to the disk.",
    ],
    [
      'a list of known messages',
      new Error('Sesión inválida., Falta el token de acceso.'),
      'Sesión inválida., Falta el token de acceso.',
      'Invalid session., The access token is missing.',
    ],
    [
      'a list with an unknown piece, as received',
      new Error('Sesión inválida., otra cosa'),
      'Sesión inválida., otra cosa',
      'Sesión inválida., otra cosa',
    ],
    ['an empty message', new Error(''), 'Error desconocido al sincronizar.', 'Unknown error while syncing.'],
    [
      'an empty message with a code',
      new BridgeError('', 'internal'),
      'Error desconocido al sincronizar.',
      'Unknown error while syncing.',
    ],
    ['nothing at all', null, 'Error desconocido al sincronizar.', 'Unknown error while syncing.'],
    ['an empty object', {}, 'Error desconocido al sincronizar.', 'Unknown error while syncing.'],
    ['another value, as JSON', { codigo: 7 }, '{"codigo":7}', '{"codigo":7}'],
  ];
  it.each(cases)('%s', (_name, failure, es, en) => {
    fijarIdioma('es');
    expect(textoDeError(failure)).toBe(es);
    fijarIdioma('en');
    expect(textoDeError(failure)).toBe(en);
  });
});

describe('a registration refused for an account pending deletion', () => {
  const cases: [string, unknown, boolean][] = [
    ['its code', new BridgeError(ALTA, 'signup_pending_deletion', 409), true],
    ['its code in the session state', { message: ALTA, code: 'signup_pending_deletion', status: 409 }, true],
    ['its text without the code', new Error(ALTA), false],
    ['its text under another code', new BridgeError(ALTA, 'service_refused', 409), false],
    [
      'a sign-in refused for an account pending deletion',
      new BridgeError('Esta cuenta está programada para eliminarse.', 'account_pending_deletion', 403),
      false,
    ],
    ['another refusal', new BridgeError('Ya existe una cuenta con ese correo.', 'service_refused', 409), false],
    ['a text', 'signup_pending_deletion', false],
    ['nothing', null, false],
  ];
  it.each(cases)('is told by its code: %s', (_name, failure, expected) => {
    fijarIdioma('en');
    expect(esAltaDeCuentaPorBorrar(failure)).toBe(expected);
  });
});

describe("the session's last failure", () => {
  it('carries the text, code and status of the state', () => {
    expect(falloDeLaSesion({ error: null, errorCode: null, errorStatus: null })).toBeNull();
    expect(falloDeLaSesion({ error: '', errorCode: 'internal', errorStatus: null })).toBeNull();
    expect(
      falloDeLaSesion({ error: 'Error del servidor (503).', errorCode: 'service_error', errorStatus: 503 }),
    ).toEqual({ message: 'Error del servidor (503).', code: 'service_error', status: 503 });
    expect(
      falloDeLaSesion({ error: 'No hay sesión activa.', errorCode: 'session_expired', errorStatus: null }),
    ).toEqual({ message: 'No hay sesión activa.', code: 'session_expired' });
  });
});
