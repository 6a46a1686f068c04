#ifndef QUILLDEX_OUTPUTS_WEB_TEXT_H_
#define QUILLDEX_OUTPUTS_WEB_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

/// The escapes of the web site's pages and script files. Texts of the area are CP437 and
/// come from uploaders: every byte goes through one of these for the place it lands in.

/// CP437 text as UTF-8 for a page: control codes as their screen symbols, so that no
/// control character reaches the page.
std::string WebUtf8(const std::string& cp437);

/// UTF-8 text escaped for HTML text and for a quoted attribute value: & < > " ' as
/// character references.
std::string HtmlEscape(const std::string& utf8);

/// CP437 text as escaped HTML (WebUtf8, then HtmlEscape).
std::string HtmlText(const std::string& cp437);

/// Host bytes percent-encoded for a URL path: letters, digits, "-._~" and "/" stay, every
/// other byte becomes %XX.
std::string PercentEncodePath(const std::string& host_bytes);

/// UTF-8 text as a JSON string literal (quotes included) that is safe in a script file and
/// in an HTML page: besides quote, backslash and control codes, "<", ">", "&", U+2028 and
/// U+2029 are written as \u escapes, so no "</script" or line break can come out.
std::string JsonString(const std::string& utf8);

/// The search words of CP437 text: each run of letters and digits (accented and Greek
/// letters of CP437 included), lower-cased, as UTF-8; those of one character are left out.
/// Each word once, in the order first met.
std::vector<std::string> SearchWords(const std::string& cp437);

/// The shard a search word is kept in: its first two characters, as the hexadecimal digits
/// of their UTF-8 bytes (so "te" gives "7465"), which names the shard's script file.
std::string ShardKeyOf(const std::string& word);

/// Appends a list of ascending numbers in the shards' compact form: each the difference to
/// the one before (the first: itself plus one), in base 32, high digits from
/// "ABCDEFGHIJKLMNOPQRSTUVWXYZ@_$!:;" and the last from "0123456789abcdefghijklmnopqrstuv".
void AppendNumberList(const std::vector<uint64_t>& ascending, std::string* out);

/// The page of the directory numbered `number`, relative to the site ("d/7.html"). Numbers
/// are given out by the site's state and never repeat, so no two directories share a
/// page, and none is index.html or new.html, which lie outside "d/".
std::string DirectoryPageName(uint64_t number);

/// "YYYY-MM-DD" of a register date "dd-mm/yy" (a year below 80 is of the 2000s); empty
/// when the text is no such date.
std::string IsoDateOfRegisterDate(const std::string& register_date);

#endif  // QUILLDEX_OUTPUTS_WEB_TEXT_H_
