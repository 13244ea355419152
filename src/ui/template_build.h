// Item-template XML built at run time: the list header of n cells, and the
// safe insertion of server-given column keys into fixed template text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The header template whose cell i binds its text to the field "name" + i.
std::string ListTemplate_BuildHeader(int n);

// The text with & < > " ' written as XML entities (GBK-safe: every GBK
// trail byte lies above these characters).
std::string Xml_Escape(std::string_view text);
std::string Text_ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// One cell per key, joined by separator: in the fixed cell text every
// indexMark becomes the cell's number (from 1) first, then every keyMark the
// key, XML-escaped. Keys are inserted last so that no later replacement sees
// them: a key holding digits or markup cannot change ids or add elements.
std::string Template_BuildKeyedCells(std::string_view cellText, std::string_view indexMark,
                                     std::string_view keyMark, const std::vector<std::string>& keys,
                                     std::string_view separator = "");
