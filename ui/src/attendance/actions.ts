// Checking in and out from any screen. The core ignores a check-in while a session is open
// and a check-out without one, so a double click never opens two sessions.

import { checkIn, checkOut } from '../work/attendance/api';

export async function marcar(abierta: boolean): Promise<void> {
  try {
    if (abierta) await checkOut();
    else await checkIn();
  } catch (error) {
    console.error(abierta ? 'Error marcando la salida' : 'Error marcando la entrada', error);
  }
}
