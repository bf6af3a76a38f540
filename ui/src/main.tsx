import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { fijarIdioma, IDIOMA_KEY, normalizarIdioma } from './i18n/translate';
import { connectNotifiers } from './lib/notifiers';
import { leer } from './lib/storage';
import { App } from './shell/App';
import './styles/tokens.css';
import './appearance/appearance.css';
import './styles/base.css';
import './styles/components.css';
import './styles/shell.css';
import './styles/palette.css';
import './styles/settings.css';
import './styles/account.css';
import './styles/home.css';
import './styles/parts.css';
import './styles/home-panels.css';
import './styles/detail.css';
import './styles/feed.css';
import './styles/options.css';
import './styles/sharing.css';

// The language is known before the first text is drawn.
fijarIdioma(normalizarIdioma(leer(IDIOMA_KEY)));
connectNotifiers();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
