// The English catalogue: Spanish source text → English text. Keys are the exact Spanish
// texts (punctuation included); `context|text` keys tell apart words used in two senses.
export const EN: Readonly<Record<string, string>> = {
  'status|Inicio': 'Not started',
  'status|En proceso': 'In progress',
  'status|Finalizada': 'Done',
};
