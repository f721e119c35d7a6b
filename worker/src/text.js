"use strict";
// Case-insensitive text matching. Texts are compared by their fold: upper
// then lower case (full case folding for the scripts posts are written in:
// "ß" and "SS" match, so do "ς" and "Σ"), then NFC, so that a decomposed "é"
// typed on one system finds the composed one stored from another.
function foldText(value) {
  return value.toUpperCase().toLowerCase().normalize("NFC");
}

// Code points, not UTF-16 units: a CJK character outside the BMP is one.
function codePointLength(value) {
  let n = 0;
  for (const _ of value) n += 1;
  return n;
}

// The separator spacedText puts around every character; searches never hold
// it (filter values refuse control characters).
const SPACER = "\u0001";

// "ab" → SPACER a SPACER b SPACER: every three-character window of the result
// is one character or one pair of the text, with its spacers.
function spacedText(value) {
  let out = SPACER;
  for (const c of value) out += c + SPACER;
  return out;
}

// The token of a one- or two-character search in a spaced text.
function spacedToken(needle) {
  const chars = [...needle];
  return chars.length === 1 ? SPACER + chars[0] + SPACER : chars[0] + SPACER + chars[1];
}

module.exports = { foldText, codePointLength, spacedText, spacedToken };
