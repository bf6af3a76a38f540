// Web addresses inside a comment. A comment is plain text (it may come from another account
// and is never read as markup); only the http and https addresses in it become links, each
// ending where the address plainly ends: trailing punctuation that closes the sentence, and a
// closing bracket the address did not open, stay text.

export type CommentPiece = { text: string } | { href: string };

const ADDRESS = /\bhttps?:\/\/[^\s<>"'`]+/gi;
const TRAILING = /[.,;:!?'"»”’]+$/;

/** Cuts a match back to the address it holds. */
function trimmed(address: string): string {
  let out = address.replace(TRAILING, '');
  for (const [open, close] of [
    ['(', ')'],
    ['[', ']'],
  ]) {
    while (out.endsWith(close) && out.split(close).length > out.split(open).length) {
      out = out.slice(0, -1).replace(TRAILING, '');
    }
  }
  return out;
}

/** The comment as text and addresses, in order; joined, the pieces give the comment back. */
export function commentPieces(body: string): CommentPiece[] {
  const pieces: CommentPiece[] = [];
  let at = 0;
  for (const match of body.matchAll(ADDRESS)) {
    const href = trimmed(match[0]);
    // "https://" alone is no address.
    if (!/^https?:\/\/[^/]/i.test(href)) continue;
    const start = match.index ?? 0;
    if (start > at) pieces.push({ text: body.slice(at, start) });
    pieces.push({ href });
    at = start + href.length;
  }
  if (at < body.length) pieces.push({ text: body.slice(at) });
  return pieces;
}
