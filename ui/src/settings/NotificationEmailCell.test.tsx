import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createElement, type ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { fijarIdioma } from '../i18n/translate';
import { NotificationEmailCell, NotificationEmailNotice } from './NotificationEmailCell';

function render(element: ReactElement): string {
  return renderToStaticMarkup(createElement(QueryClientProvider, { client: new QueryClient() }, element));
}

describe('the e-mail cells of the notifications table without a session', () => {
  afterEach(() => fijarIdioma('es'));

  it.each([
    ['reminders', 'Correo electrónico de Recordatorios'],
    ['taskCreated', 'Correo electrónico al crear tarea'],
  ] as const)('%s is a switch that is off and cannot be flipped', (kind, name) => {
    const html = render(createElement(NotificationEmailCell, { kind }));
    expect(html).toContain('role="switch"');
    expect(html).toContain(`aria-label="${name}"`);
    expect(html).toContain('aria-checked="false"');
    expect(html).toContain('disabled=""');
  });

  it('pomodoro has no e-mail, and the notice asks for an account, in both languages', () => {
    expect(render(createElement(NotificationEmailCell, { kind: 'pomodoro' }))).toContain('— no aplica');
    expect(render(createElement(NotificationEmailNotice))).toContain(
      'Hace falta una cuenta para recibir avisos por correo.',
    );
    fijarIdioma('en');
    expect(render(createElement(NotificationEmailCell, { kind: 'pomodoro' }))).toContain('— not applicable');
    expect(render(createElement(NotificationEmailNotice))).toContain('You need an account to receive email alerts.');
  });
});
