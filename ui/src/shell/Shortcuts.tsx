// Window-wide shortcuts: Cmd/Ctrl + 1…4 go to the four main pages.

import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';

const DESTINOS: Record<string, string> = { '1': '/', '2': '/focus', '3': '/agenda', '4': '/jornada' };

/** The page a key press leads to, or null: Cmd or Ctrl held, neither Alt nor Shift. */
export function destinoDeAtajo(
  event: Pick<KeyboardEvent, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>,
) {
  if (!(event.metaKey || event.ctrlKey) || event.altKey || event.shiftKey) return null;
  const digit = /^Digit([1-4])$/.exec(event.code)?.[1] ?? (/^[1-4]$/.test(event.key) ? event.key : null);
  return digit ? DESTINOS[digit] : null;
}

export function Shortcuts() {
  const navigate = useNavigate();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const to = destinoDeAtajo(event);
      if (!to) return;
      event.preventDefault();
      navigate(to);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);
  return null;
}
