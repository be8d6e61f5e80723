// Script texts for the page: one text placed inside a single-quoted
// JavaScript string literal between a fixed opening and closing. UI thread.
#pragma once

// Returns open + escaped(text) + close as a new heap string (free it), or
// null when memory runs out. The escaped text reads back in the page as
// exactly `text`: backslashes and single quotes get a backslash, line breaks
// and the other characters a string literal cannot hold raw become escapes.
// A byte that is not part of well-formed UTF-8 becomes the escape \xNN, so
// the script stays valid UTF-8 and the page sees U+00NN for it.
char* quoted_script(const char* open, const char* text, const char* close);
