// "Sugerencias": a signed-in user tells the maker about a problem or an idea. The message goes
// with the running version, so the reply can say whether an update fixes it. Without an
// account there is nobody to answer, so only the reason is shown.

import { useEffect, useId, useState, type FormEvent } from 'react';
import { useSync } from '../account/SyncProvider';
import { getVersion } from '../app/api';
import { OptionGroup } from '../components/OptionGroup';
import { Spinner } from '../components/Spinner';
import { t } from '../i18n/translate';
import { textoDeError } from '../account/errors';
import { sendFeedback, type FeedbackKind } from '../work/session/api';
import { Card, ResultBox } from './parts';

const PISTAS: Record<FeedbackKind, string> = {
  bug: '¿Qué pasó? Cuéntanos qué hacías y qué esperabas que pasara.',
  suggestion: '¿Qué echas en falta, o qué mejorarías?',
};

export function FeedbackSection() {
  const { isSignedIn } = useSync();
  if (!isSignedIn) {
    return (
      <ResultBox tone="info">
        <strong className="settings-result-title">{t('Hace falta una cuenta')}</strong>
        {t(
          'Necesitas una cuenta para mandarnos un mensaje: es lo que nos deja responderte y saber de qué versión viene.',
        )}
      </ResultBox>
    );
  }
  return <FeedbackForm />;
}

function FeedbackForm() {
  const [kind, setKind] = useState<FeedbackKind>('bug');
  const [body, setBody] = useState('');
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ ok: true } | { ok: false; error: string } | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const messageId = useId();

  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion(v),
      () => undefined, // sent without a version
    );
    return () => {
      live = false;
    };
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const text = body.trim();
    if (!text || sending) return;
    setSending(true);
    setResult(null);
    try {
      await sendFeedback(kind, text, version);
      setBody('');
      setResult({ ok: true });
    } catch (e) {
      setResult({ ok: false, error: textoDeError(e) });
    } finally {
      setSending(false);
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} noValidate className="feedback-form">
      <Card
        title={t('¿Qué nos quieres contar?')}
        subtitle={t('Lo lee una persona, no un robot. Cuanto más concreto, mejor.')}
        footer={
          <div className="card-actions">
            <button type="submit" className="button button-primary" disabled={sending || body.trim() === ''}>
              {sending && <Spinner />}
              {t(sending ? 'Enviando…' : 'Enviar')}
            </button>
          </div>
        }
      >
        <div className="card-body feedback-fields">
          <OptionGroup
            legend={t('Tipo de mensaje')}
            value={kind}
            onChange={setKind}
            disabled={sending}
            options={[
              { value: 'bug', title: t('Un problema'), detail: t('Algo falla o no hace lo que esperabas.') },
              { value: 'suggestion', title: t('Una idea'), detail: t('Algo que echas en falta o mejorarías.') },
            ]}
          />
          <div className="field">
            <label className="field-label" htmlFor={messageId}>
              {t('Tu mensaje')}
            </label>
            <textarea
              id={messageId}
              className="text-input feedback-message"
              rows={6}
              value={body}
              placeholder={t(PISTAS[kind])}
              disabled={sending}
              onChange={(e) => {
                setBody(e.target.value);
                setResult(null);
              }}
            />
            <p className="field-hint">{t('Si hace falta, te responderemos a tu correo.')}</p>
          </div>
        </div>
      </Card>
      {result?.ok === true && (
        <ResultBox tone="success">
          <strong className="settings-result-title">{t('¡Gracias! Lo recibimos.')}</strong>
        </ResultBox>
      )}
      {result?.ok === false && <ResultBox tone="error">{result.error}</ResultBox>}
    </form>
  );
}
