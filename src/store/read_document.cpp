/*
 * Turns search reads into data and back. A live read is collected into a ReadDocument through the
 * search callbacks, with its status summarised from the search outcome; documents, statuses,
 * failures and rows are written as ordered JSON and read back. parse_rows_file tells a rows file's
 * form from its first characters and hands it to one of three readers: a JSON document or array,
 * JSON lines, or CSV. All three build their rows through add_row, so the kMaxRows limit holds for
 * each of them. Field texts are converted from UTF-8 on the way in and to UTF-8 on the way out,
 * and every rows-file error is a RowsFileError naming a line or a row.
 */
#include "store/read_document.hpp"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string_view>

#include "store/table.hpp"
#include "text/encoding.hpp"

namespace delist {

namespace {

// The UTF-8 byte order mark, skipped at the start of a rows file.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// A rows file may hold kMaxRows rows, far more than any answer from the web.
constexpr JsonBounds kDocumentBounds{std::size_t{512} << 20, kMaxJsonDepth};

// Maps a field position to its member. The position comes from item_row_field_names, so this list
// must follow that order, or a name's value lands in another field. An index past the ten fields
// gives nullptr.
Text* row_field(ItemRow& row, std::size_t index) {
    Text* fields[] = {&row.row_no,      &row.title,     &row.nick,  &row.level, &row.list_time,
                      &row.delist_time, &row.time_left, &row.price, &row.sales, &row.item_id};
    return index < std::size(fields) ? fields[index] : nullptr;
}

// The line, counted from 1, that holds a byte offset: one plus the line breaks before it. An
// offset past the end is clamped to the end.
int line_at(const std::string& content, std::size_t byte) {
    byte = std::min(byte, content.size());
    return 1 + static_cast<int>(std::count(content.begin(), content.begin() + byte, '\n'));
}

// A null value reads as an empty field, and a JSON number as its own text, so sales written as 12
// become "12". Strings are converted from UTF-8. Any other value, or a string that fails to
// convert, throws with the place and the field name.
Text field_text(const Json& value, const std::string& name, const std::string& place) {
    if (value.is_null()) return {};
    if (value.is_number()) return value.dump();
    if (!value.is_string()) throw RowsFileError(place + ": \"" + name + "\" is not a text");
    try {
        return text_of_utf8(value.get<std::string>());
    } catch (const std::invalid_argument& e) {
        throw RowsFileError(place + ": \"" + name + "\": " + e.what());
    }
}

ItemRow row_of_json(const Json& object, const std::string& place) {
    if (!object.is_object()) throw RowsFileError(place + ": a row is not an object");
    ItemRow row;
    const auto& names = item_row_field_names();
    // Each field name is looked up. Names missing from the object leave their field empty, and
    // members with other names are ignored.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = object.find(names[i]);
        if (found != object.end()) *row_field(row, i) = field_text(*found, names[i], place);
    }
    return row;
}

int int_member(const Json& object, const char* name) {
    const auto found = object.find(name);
    // A missing or non-integer member reads as 0.
    return found != object.end() && found->is_number_integer() ? found->get<int>() : 0;
}

std::string string_member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// GBK for a kept text; a text that is no UTF-8 (a file edited by hand) is kept empty.
Text gbk_of(const std::string& utf8) {
    try {
        return text_of_utf8(utf8);
    } catch (const std::invalid_argument&) {
        return {};
    }
}

// text is content from offset on, so the error's byte within text is shifted by offset before
// lines are counted. With the 3-byte mark, an error at byte 10 of text is counted at byte 13 of
// content.
Json parse_json(const std::string& text, const std::string& content, std::size_t offset) {
    JsonReading<Json> reading = read_json<Json>(text, kDocumentBounds);
    if (reading.ok()) return std::move(reading.value);
    // Only a syntax error has a place; a number too large to hold names itself.
    throw RowsFileError("line " + std::to_string(line_at(content, offset + reading.byte)) +
                        ": not valid JSON (" + reading.reason + ")");
}

void add_row(ReadDocument& document, ItemRow row) {
    // The check comes before the push, so the row that would be number kMaxRows + 1 is refused and
    // the document never holds more.
    if (document.rows.size() == kMaxRows)
        throw RowsFileError("more than " + std::to_string(kMaxRows) + " rows");
    document.rows.push_back(std::move(row));
}

// A line by itself holds no line break, so an error anywhere in it is on that line.
Json parse_json_line(std::string_view line, int number) {
    JsonReading<Json> reading = read_json<Json>(line);
    if (reading.ok()) return std::move(reading.value);
    throw RowsFileError("line " + std::to_string(number) + ": not valid JSON (" + reading.reason +
                        ")");
}

ReadDocument document_of_json(const Json& json) {
    ReadDocument document;
    // A plain array is itself the list of rows. An object must hold a "rows" array and may also
    // hold a caption and a status.
    const Json* rows = &json;
    if (json.is_object()) {
        const auto found = json.find("rows");
        if (found == json.end() || !found->is_array())
            throw RowsFileError("line 1: the document holds no \"rows\" list");
        rows = &*found;
        const auto caption = json.find("caption");
        if (caption != json.end())
            document.caption = field_text(*caption, "caption", "the document");
        const auto status = json.find("status");
        if (status != json.end()) document.status = status_from_json(*status);
    } else if (!json.is_array()) {
        throw RowsFileError("line 1: neither a list of rows nor a read");
    }
    // In errors, rows are named by their position in the list, from 1.
    for (std::size_t i = 0; i < rows->size(); ++i)
        add_row(document, row_of_json((*rows)[i], "row " + std::to_string(i + 1)));
    return document;
}

// Lines are counted as they pass, so a long file takes time in proportion to its length.
ReadDocument document_of_json_lines(const std::string& content, std::size_t start) {
    // Too many lines are refused before their rows fill the memory (one may be the status).
    if (static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) > kMaxRows + 1)
        throw RowsFileError("more than " + std::to_string(kMaxRows) + " rows");
    ReadDocument document;
    std::size_t at = start;
    // Line numbers count every line from start, blank ones included, so an error names the line as
    // counted in the file. A blank line holds only spaces, tabs or carriage returns.
    for (int number = 1; at < content.size(); ++number) {
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos) end = content.size();
        const std::string_view line(content.data() + at, end - at);
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            const std::string place = "line " + std::to_string(number);
            const Json json = parse_json_line(line, number);
            if (!json.is_object()) throw RowsFileError(place + ": a row is not an object");
            // An object whose only member is "status" is the status line. Any other object, even
            // one that holds "status" beside other members, is a row.
            if (json.contains("status") && json.size() == 1)
                document.status = status_from_json(json.at("status"));
            else
                add_row(document, row_of_json(json, place));
        }
        // After the last line, end is content.size(), so at becomes size + 1 and the loop ends.
        at = end + 1;
    }
    return document;
}

ReadDocument document_of_csv(const std::string& content) {
    std::istringstream in(content);
    Table table;
    try {
        table = read_csv(in);
    } catch (const TableError& e) {
        throw RowsFileError(e.what());
    }
    const auto& names = item_row_field_names();
    std::vector<int> field_of_column;
    bool any_field = false;
    // Each column title is matched against the field names. Columns with other titles are skipped,
    // but at least one column must match.
    for (const std::string& title : table.columns) {
        const auto found = std::find(names.begin(), names.end(), title);
        field_of_column.push_back(found == names.end() ? -1 : int(found - names.begin()));
        any_field = any_field || found != names.end();
    }
    if (!any_field)
        throw RowsFileError("line 1: no column is titled with a row field (such as delist_time)");
    ReadDocument document;
    for (const auto& cells : table.rows) {
        ItemRow row;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (field_of_column[c] < 0) continue;
            // read_csv has checked the text is UTF-8; only a zero character can still fail.
            try {
                *row_field(row, field_of_column[c]) = text_of_utf8(cells[c].text);
            } catch (const std::invalid_argument& e) {
                // The row number counts data rows from 1; the title line is not counted.
                throw RowsFileError("row " + std::to_string(document.rows.size() + 1) + ": " +
                                    e.what());
            }
        }
        add_row(document, std::move(row));
    }
    return document;
}

}  // namespace

ReadStatus read_status(const SearchOutcome& outcome, int pages_total, int rows_added,
                       bool cancelled) {
    ReadStatus status;
    status.pages_total = pages_total;
    status.pages_read = outcome.pages_answered;
    status.ids_collected = outcome.ids_collected;
    status.rows_added = rows_added;
    status.ids_left_out = outcome.ids_left_out;
    status.cancelled = cancelled;
    status.failures = outcome.failures;
    status.requests = outcome.requests;
    status.retries = outcome.retries;
    status.cache_hits = outcome.cache_hits;
    return status;
}

ReadDocument read_into_document(const SearchRequest& request, SearchCallbacks callbacks) {
    ReadDocument document;
    std::mutex mutex;
    // The caller's row callback is moved out first, so it survives being replaced and is called
    // with the numbered row. Both replacements take the mutex, so rows and the caption may arrive
    // from several threads.
    const auto numbered_row = std::move(callbacks.row);
    callbacks.caption = [&](const Text& caption) {
        std::lock_guard lock(mutex);
        document.caption = caption;
    };
    callbacks.row = [&](const ItemRow& row) {
        std::lock_guard lock(mutex);
        ItemRow& numbered = document.rows.emplace_back(row);
        // row_no is the arrival position, so the first row handed over is 1 whatever its place on
        // the page.
        numbered.row_no = int_to_text(static_cast<int>(document.rows.size()));
        if (numbered_row) numbered_row(numbered);
    };
    const SearchOutcome outcome = read_search(request, callbacks);
    // The cancel flag is read once read_search has returned. Without a flag, the read counts as
    // not cancelled.
    const bool cancelled = request.cancel != nullptr && request.cancel->load();
    document.status =
        read_status(outcome, request.page_count, static_cast<int>(document.rows.size()), cancelled);
    return document;
}

bool read_is_complete(const ReadStatus& status) {
    // Any shortfall makes a read incomplete: 40 ids with 39 rows, a single failure, a cancel, or
    // no page or no id at all. A read can be neither complete nor nothing, as when rows came but a
    // page failed.
    return status.pages_read > 0 && !status.cancelled && status.failures.empty() &&
           status.ids_collected > 0 && status.rows_added == status.ids_collected;
}

bool read_got_nothing(const ReadStatus& status) {
    return status.pages_read == 0 || status.rows_added == 0;
}

Json failure_json(const Failure& failure, const FailureWords& words) {
    // Json keeps insertion order, so keys are written in the order they are set here.
    Json json{{"kind", failure_kind_name(failure.kind)},
              {"what", utf8_of(failure.what)},
              {"code", failure_code(failure)}};
    if (words) json["reason"] = words(failure);
    json["source"] = failure_source_name(failure.source);
    if (failure.http_status > 0) json["http_status"] = failure.http_status;
    // Gateway fields are written only for a gateway error, and the sub code and sub message only
    // when they are not empty.
    if (failure.cause == FailureCause::gateway_error) {
        json["gateway_code"] = utf8_of(failure.gateway_code);
        json["gateway_msg"] = utf8_of(failure.gateway_msg);
        if (!failure.gateway_sub_code.empty())
            json["gateway_sub_code"] = utf8_of(failure.gateway_sub_code);
        if (!failure.gateway_sub_msg.empty())
            json["gateway_sub_msg"] = utf8_of(failure.gateway_sub_msg);
    }
    if (failure.count > 0) json["count"] = failure.count;
    return json;
}

Failure failure_from_json(const Json& json) {
    Failure failure;
    // Texts that are not UTF-8 come back empty instead of failing the whole status.
    auto text = [&](const char* name) { return gbk_of(string_member(json, name)); };
    // A missing or unknown kind falls back to a page failure, and a missing or unknown source to a
    // link.
    failure.kind = failure_kind_from_name(string_member(json, "kind")).value_or(FailureKind::page);
    failure.what = text("what");
    failure.source =
        failure_source_from_name(string_member(json, "source")).value_or(FailureSource::link);
    const std::string code = string_member(json, "code");
    // A code is tried as a cause first and then as a request outcome. A code that is neither
    // becomes a failed request.
    if (const auto cause = failure_cause_from_code(code)) {
        failure.cause = *cause;
    } else {
        failure.outcome = outcome_from_code(code).value_or(RequestOutcome::failed);
    }
    failure.http_status = int_member(json, "http_status");
    failure.gateway_code = text("gateway_code");
    failure.gateway_msg = text("gateway_msg");
    failure.gateway_sub_code = text("gateway_sub_code");
    failure.gateway_sub_msg = text("gateway_sub_msg");
    failure.count = int_member(json, "count");
    return failure;
}

Json status_json(const ReadStatus& status, const FailureWords& words) {
    Json failures = Json::array();
    for (const Failure& failure : status.failures) failures.push_back(failure_json(failure, words));
    Json requests = Json::object();
    for (const auto& [host, count] : status.requests) requests[utf8_of(host)] = count;
    return Json{{"pages_total", status.pages_total},
                {"pages_read", status.pages_read},
                {"ids_collected", status.ids_collected},
                {"rows_added", status.rows_added},
                {"ids_left_out", status.ids_left_out},
                {"cancelled", status.cancelled},
                {"failures", std::move(failures)},
                {"requests", std::move(requests)},
                {"retries", status.retries},
                {"cache_hits", status.cache_hits}};
}

ReadStatus status_from_json(const Json& json) {
    ReadStatus status;
    // A status that is not an object reads as the default status, with all counts zero.
    if (!json.is_object()) return status;
    status.pages_total = int_member(json, "pages_total");
    status.pages_read = int_member(json, "pages_read");
    status.ids_collected = int_member(json, "ids_collected");
    status.rows_added = int_member(json, "rows_added");
    status.ids_left_out = int_member(json, "ids_left_out");
    const auto cancelled = json.find("cancelled");
    status.cancelled = cancelled != json.end() && cancelled->is_boolean() && cancelled->get<bool>();
    const auto failures = json.find("failures");
    if (failures != json.end() && failures->is_array()) {
        for (const Json& failure : *failures) {
            // Entries that are not objects are skipped rather than refused.
            if (!failure.is_object()) continue;
            status.failures.push_back(failure_from_json(failure));
        }
    }
    // Reads kept before requests were counted have none.
    const auto requests = json.find("requests");
    if (requests != json.end() && requests->is_object()) {
        for (const auto& [host, count] : requests->items())
            if (count.is_number_integer()) status.requests[text_of_utf8(host)] = count.get<int>();
    }
    status.retries = int_member(json, "retries");
    status.cache_hits = int_member(json, "cache_hits");
    return status;
}

Json row_json(const ItemRow& row) {
    Json json = Json::object();
    const auto& names = item_row_field_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        json[names[i]] = utf8_of(item_row_cell(row, static_cast<int>(i)));
    return json;
}

Json document_json(const ReadDocument& document, const FailureWords& words) {
    Json rows = Json::array();
    for (const ItemRow& row : document.rows) rows.push_back(row_json(row));
    return Json{{"caption", utf8_of(document.caption)},
                {"rows", std::move(rows)},
                {"status", status_json(document.status, words)}};
}

std::string json_text(const Json& json, int indent) {
    // With the replace handler, invalid UTF-8 in a string is written as the replacement character
    // instead of throwing. With ensure_ascii false, other characters are written as they are.
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

ReadDocument parse_rows_file(const std::string& content) {
    // The form is chosen from the first character after the mark that is not whitespace: '[' means
    // a JSON array, anything but '{' means CSV, and '{' needs the first line to decide.
    const std::size_t start = content.starts_with(kByteOrderMark) ? 3 : 0;
    const std::size_t first = content.find_first_not_of(" \t\r\n", start);
    if (first == std::string::npos) throw RowsFileError("line 1: the file holds no rows");
    if (content[first] == '[')
        return document_of_json(parse_json(content.substr(start), content, start));
    if (content[first] != '{') return document_of_csv(content);
    // JSON lines when the first line is a whole object by itself and not a read document.
    const std::size_t line_end = content.find('\n', first);
    // When there is no line break, line_end is npos and the substring runs to the end of the
    // content.
    const Json first_line = read_json<Json>(content.substr(first, line_end - first)).value;
    // Only a first line that is an object by itself and has no "rows" leads to JSON lines.
    // Anything else is read as one whole JSON document.
    if (first_line.is_object() && !first_line.contains("rows"))
        return document_of_json_lines(content, start);
    return document_of_json(parse_json(content.substr(start), content, start));
}

}  // namespace delist
