export const MAX_WORD_LENGTH = 50;
// A pasted list far beyond any vocabulary the model's prompt can use is refused whole.
export const MAX_IMPORT_CHARACTERS = 100000;

export function validateNewWord(input, words) {
  const word = input.trim();
  if (word.length === 0) return { error: 'Word cannot be empty' };
  if (word.length > MAX_WORD_LENGTH) return { error: `Word cannot exceed ${MAX_WORD_LENGTH} characters` };
  if (words.includes(word)) return { error: 'Word already exists in vocabulary' };
  return { word };
}

// Control characters other than line breaks and tabs mean the text came from a binary file.
const NOT_TEXT = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffd]/;

// The list after an import, or the refusal's text; the current list is never changed here.
export function importWords(text, words) {
  if (text.length > MAX_IMPORT_CHARACTERS) {
    return { error: `Import is too large: paste at most ${MAX_IMPORT_CHARACTERS} characters` };
  }
  if (NOT_TEXT.test(text)) return { error: 'Import must be plain text: words separated by commas or new lines' };
  const pieces = text.split(/[\r\n,]+/).map((piece) => piece.trim())
    .filter((piece) => piece.length > 0 && piece.length <= MAX_WORD_LENGTH);
  if (pieces.length === 0) return { error: 'No valid words to import' };
  return { words: [...new Set([...words, ...pieces])] };
}

export function wordCountLine(count) {
  return `${count} word${count === 1 ? '' : 's'} in vocabulary`;
}
