// Which addresses a note may link to. Notes can come from other people through a shared
// space, so an address only becomes a link when it is a web page or a mail address: every
// other scheme (javascript:, data:, file:, custom handlers) and every relative address stays
// plain text, whether it arrives as Markdown, as pasted HTML or from the link field.

const SAFE_HREF = /^(?:https?:\/\/|mailto:)\S/i;

/** Whether `href` may be the address of a link in a note. */
export function isSafeHref(href: string): boolean {
  return SAFE_HREF.test(href);
}

/**
 * Turns what the user typed in the link field into an address, or null when it cannot be
 * one. A bare host ("example.com/x") is taken as https, a bare e-mail address as mailto;
 * spaces inside are percent-encoded so the address stays one Markdown destination.
 */
export function hrefFromInput(input: string): string | null {
  const text = input.trim();
  if (!text) return null;
  let href = text;
  if (/^[^\s@/:]+@[^\s@/:]+\.[^\s@/:]+$/.test(text)) href = `mailto:${text}`;
  else if (!/^[a-z][a-z0-9+.-]*:/i.test(text)) href = `https://${text}`;
  href = href.replace(/\s/g, '%20');
  return isSafeHref(href) ? href : null;
}
