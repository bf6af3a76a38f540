// Today's schedule on the attendance page: the blocks planned today with what was recorded
// inside their slots, and a day line of the planned slots under today's attendance pieces.

import { t } from '../i18n/translate';
import { useScheduleToday } from '../workday/data';
import { duracion } from '../workday/attendance';
import type { AttendanceToday } from '../work/attendance/api';
import { colorDeBloque, estadoDeBloque, rangoDeLaLinea, textoDeMinutos } from '../workday/schedule';

interface Props {
  hoy: string;
  now: number;
  jornada: AttendanceToday | undefined;
}

export function TodaySchedule({ hoy, now, jornada }: Props) {
  const horario = useScheduleToday(hoy, jornada?.open != null);
  const bloques = horario.data?.blocks ?? [];
  const inicio = jornada?.from ?? new Date(now).setHours(0, 0, 0, 0);
  const minutoDe = (momento: number) => Math.round((momento - inicio) / 60_000);
  const piezas = (jornada?.pieces ?? []).map((p) => ({
    desde: minutoDe(p.start),
    hasta: minutoDe(p.running ? Math.max(p.start, now) : p.end),
  }));
  const franjas = bloques.flatMap((b) =>
    b.block.slots.map((s) => ({ ...s, color: colorDeBloque(b.block.id, b.block.color), nombre: b.block.name })),
  );
  const [desde, hasta] = rangoDeLaLinea([
    ...franjas.map((f) => ({ desde: f.startMinute, hasta: f.endMinute })),
    ...piezas,
  ]);
  const ancho = hasta - desde;
  const pos = (m: number) => `${((Math.min(hasta, Math.max(desde, m)) - desde) / ancho) * 100}%`;
  const largo = (a: number, b: number) => `${((Math.min(hasta, b) - Math.max(desde, a)) / ancho) * 100}%`;
  const ahora = minutoDe(now);
  const etiquetas = [0, 0.25, 0.5, 0.75, 1].map((f) => Math.round((desde + f * ancho) / 60));

  return (
    <section className="card attendance-card" aria-labelledby="today-schedule-title">
      <header className="attendance-card-head">
        <h2 id="today-schedule-title" className="card-title">
          {t('Horario de hoy')}
        </h2>
        <span className="attendance-note">{t('Plan vs. registrado')}</span>
      </header>
      <div className="day-line" role="img" aria-label={t('Línea del día: horario planeado y tiempo registrado')}>
        <div className="day-line-track">
          {franjas.map((f) => (
            <span
              key={f.id}
              className="day-line-slot"
              style={{ left: pos(f.startMinute), width: largo(f.startMinute, f.endMinute), background: f.color }}
            />
          ))}
          {piezas.map((p, i) => (
            <span key={i} className="day-line-piece" style={{ left: pos(p.desde), width: largo(p.desde, p.hasta) }} />
          ))}
          {ahora >= desde && ahora <= hasta && <span className="day-line-now" style={{ left: pos(ahora) }} />}
        </div>
        <div className="day-line-labels tabular" aria-hidden="true">
          {etiquetas.map((h, i) => (
            <span key={i}>{`${h}:00`}</span>
          ))}
        </div>
      </div>
      {horario.isPending ? null : bloques.length === 0 ? (
        <p className="attendance-muted">{t('Hoy no tienes bloques en tu horario.')}</p>
      ) : (
        <ul className="today-blocks">
          {bloques.map(({ block, plannedMs, recordedMs }) => {
            const color = colorDeBloque(block.id, block.color);
            const estado = estadoDeBloque(block.slots, recordedMs, ahora);
            return (
              <li key={block.id} className="today-block">
                <span className="dot" style={{ background: color }} aria-hidden="true" />
                <span className="today-block-name">{block.name}</span>
                <span className="today-block-slots tabular">
                  {block.slots.map((s) => `${textoDeMinutos(s.startMinute)}–${textoDeMinutos(s.endMinute)}`).join(', ')}
                </span>
                <span className={`today-block-state is-${estado}`}>
                  {estado === 'registrado' ? (
                    <>
                      <span className="tabular">
                        {t('{hecho} de {plan}', { hecho: duracion(recordedMs), plan: duracion(plannedMs) })}
                      </span>
                      <span className="thin-progress">
                        <span style={{ width: `${Math.min(1, recordedMs / plannedMs) * 100}%`, background: color }} />
                      </span>
                    </>
                  ) : (
                    t(estado === 'ahora' ? 'Ahora' : estado === 'sinRegistro' ? 'Sin registro' : 'Pendiente')
                  )}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
