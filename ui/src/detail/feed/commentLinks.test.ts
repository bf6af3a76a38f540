import { describe, expect, it } from 'vitest';
import { commentPieces } from './commentLinks';

describe('the web addresses of a comment', () => {
  it.each([
    ['no address', 'Hecho, gracias', [{ text: 'Hecho, gracias' }]],
    [
      'one in a sentence',
      'Mira https://example.com/a?b=1 ya',
      [{ text: 'Mira ' }, { href: 'https://example.com/a?b=1' }, { text: ' ya' }],
    ],
    [
      'a full stop after it',
      'Está en http://example.com.',
      [{ text: 'Está en ' }, { href: 'http://example.com' }, { text: '.' }],
    ],
    [
      'inside brackets, with its own',
      '(ver https://es.wikipedia.org/wiki/Plan_(desambiguación))',
      [{ text: '(ver ' }, { href: 'https://es.wikipedia.org/wiki/Plan_(desambiguación)' }, { text: ')' }],
    ],
    [
      'two on two lines',
      'https://a.example\nhttps://b.example',
      [{ href: 'https://a.example' }, { text: '\n' }, { href: 'https://b.example' }],
    ],
    // Markdown is not read: the brackets stay text around the address.
    [
      'Markdown link syntax',
      '[doc](https://example.com)',
      [{ text: '[doc](' }, { href: 'https://example.com' }, { text: ')' }],
    ],
    [
      'other schemes stay text',
      'javascript:alert(1) ftp://x.example mailto:a@b.example',
      [{ text: 'javascript:alert(1) ftp://x.example mailto:a@b.example' }],
    ],
    ['a scheme alone', 'https:// nada', [{ text: 'https:// nada' }]],
  ])('%s', (_what, body, pieces) => {
    expect(commentPieces(body)).toEqual(pieces);
  });
});
