// SPDX-License-Identifier: MIT
#include "ixml.h"

#include <algorithm>
#include <map>
#include <vector>

#include "cli.h"

namespace ltcstamp {

namespace {

// Where the parts the stamp touches lie in the text.
struct Places {
    std::size_t root_close = std::string::npos;   // '<' of </BWFXML>
    std::size_t speed_close = std::string::npos;  // '<' of </SPEED>, under the root
    // SPEED's children: [from, to) to replace with the new content; for an
    // empty element <X/> the whole tag.
    struct Field {
        std::size_t from, to;
        bool empty_tag;
    };
    // By element name, the first occurrence under SPEED; later duplicates are neither recorded nor
    // edited.
    std::map<std::string, Field> fields;
};

// Thrown by find_places and its helpers, which do not know the file's name; stamped_ixml catches
// it and turns it into a Failure that starts with the name.
struct Malformed {
    std::string why;
};

// '/' ends a name, so <X/> gives X.
bool is_name_char(char c) {
    return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '=';
}

// Callers start past the opening marker, so its own characters cannot count as part of the closing
// one. The result is the position after `end`, where the search for the next '<' goes on.
std::size_t skip_past(const std::string& t, std::size_t at, const char* end) {
    const std::size_t e = t.find(end, at);
    if (e == std::string::npos) throw Malformed{std::string("no '") + end + "' to close a markup"};
    return e + std::char_traits<char>::length(end);
}

// The end of a tag, past attributes whose quoted values may hold '>'.
std::size_t tag_end(const std::string& t, std::size_t at) {
    // The quote character that opened the value, or 0 outside one; the other kind of quote inside
    // a value is plain text.
    char quote = 0;
    for (; at < t.size(); ++at) {
        const char c = t[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at;
        }
    }
    throw Malformed{"a tag runs to the end"};
}

// Walks the elements, checking that they nest, and notes the places.
Places find_places(const std::string& t) {
    Places p;
    // Names of the open elements, outermost first, so open[0] is the root and open[1] a child of
    // it. Pushed and popped together with content_from.
    std::vector<std::string> open;
    std::vector<std::size_t> content_from;  // beside each open element
    bool root_seen = false;
    // The longer markers are tested before the general "<!", because a comment or CDATA section
    // may hold '>' and tags that must not be counted as elements.
    for (std::size_t at = t.find('<'); at != std::string::npos; at = t.find('<', at)) {
        if (t.compare(at, 4, "<!--") == 0) {
            at = skip_past(t, at + 4, "-->");
        } else if (t.compare(at, 9, "<![CDATA[") == 0) {
            at = skip_past(t, at + 9, "]]>");
        } else if (t.compare(at, 2, "<?") == 0) {
            at = skip_past(t, at + 2, "?>");
        } else if (t.compare(at, 2, "<!") == 0) {
            at = tag_end(t, at + 2) + 1;
        } else {
            // Comments, processing instructions and plain padding may still follow the root, as
            // they never reach this branch.
            if (root_seen && open.empty()) throw Malformed{"an element after the root element"};
            const bool closing = t.compare(at, 2, "</") == 0;
            std::size_t n = at + (closing ? 2 : 1);
            const std::size_t name_from = n;
            while (n < t.size() && is_name_char(t[n])) ++n;
            const std::string name = t.substr(name_from, n - name_from);
            if (name.empty()) throw Malformed{"a tag without a name"};
            const std::size_t end = tag_end(t, n);
            const bool empty_tag = !closing && t[end - 1] == '/';
            // Taken before this tag is pushed, so a depth of two means the tag is a direct child
            // of SPEED.
            const bool in_speed = open.size() == 2 && open[1] == "SPEED";
            if (closing) {
                if (open.empty() || open.back() != name) throw Malformed{"</" + name + "> closes no open element"};
                // The element being closed is still on the stack here, so a child of SPEED shows
                // as a depth of three, not two.
                if (open.size() == 3 && open[1] == "SPEED" && !p.fields.count(name)) {
                    // For <X>25/1</X> the range covers just "25/1", so replacing it leaves the
                    // tags and their attributes alone.
                    p.fields[name] = {content_from.back(), at, false};
                }
                if (open.size() == 2 && name == "SPEED" && p.speed_close == std::string::npos) p.speed_close = at;
                if (open.size() == 1) p.root_close = at;
                open.pop_back();
                content_from.pop_back();
            } else {
                if (open.empty()) {
                    if (root_seen) throw Malformed{"two root elements"};
                    if (name != "BWFXML") throw Malformed{"the root element is <" + name + ">, not <BWFXML>"};
                    // An empty root has no closing tag to insert SPEED in front of.
                    if (empty_tag) throw Malformed{"an empty <BWFXML/>"};
                    root_seen = true;
                }
                if (empty_tag) {
                    // An empty tag has no content to fill, so the range takes in the whole tag,
                    // '>' included.
                    if (in_speed && !p.fields.count(name)) p.fields[name] = {at, end + 1, true};
                } else {
                    open.push_back(name);
                    content_from.push_back(end + 1);
                }
            }
            at = end + 1;
        }
    }
    if (!root_seen) throw Malformed{"no <BWFXML> element"};
    if (!open.empty()) throw Malformed{"<" + open.back() + "> is not closed"};
    return p;
}

// The value goes in unescaped, so it must hold no '<' or '&'.
std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// The fields in the order recorders write them; `only_where_absent` marks
// those a recorder's own value is kept for.
struct Field {
    const char* name;
    std::string value;
    bool only_where_absent;
};

// The sample count is split into two 32-bit halves written in decimal: a day at 48000 Hz is
// 4147200000 samples and leaves HI at 0, while 4294967301 gives HI 1 and LO 5.
std::vector<Field> fields_for(const SpeedFields& s) {
    return {
        {"MASTER_SPEED", s.timecode_rate, true},
        {"CURRENT_SPEED", s.timecode_rate, true},
        {"TIMECODE_RATE", s.timecode_rate, false},
        {"TIMECODE_FLAG", s.drop_frame ? "DF" : "NDF", false},
        {"FILE_SAMPLE_RATE", std::to_string(s.sample_rate), false},
        {"TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", std::to_string(s.samples_since_midnight >> 32), false},
        {"TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", std::to_string(s.samples_since_midnight & 0xFFFFFFFFu), false},
        {"TIMESTAMP_SAMPLE_RATE", std::to_string(s.sample_rate), false},
    };
}

}  // namespace

// Finds the places first, then gathers the edits, then applies them. A new document is only a bare
// root with its version and goes through the same steps, so its SPEED element is built by the same
// code as a missing one in an old document. Added lines follow the line ending found in the old
// text.
std::string stamped_ixml(const std::optional<std::string>& old, const SpeedFields& speed, const std::string& name) {
    const std::string nl = old && old->find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string t = old ? *old
                        : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + nl + "<BWFXML>" + nl +
                              element("IXML_VERSION", "2.10") + nl + "</BWFXML>" + nl;
    Places p;
    try {
        p = find_places(t);
    } catch (const Malformed& m) {
        ltctools::fail(name + ": iXML chunk that is not an iXML document: " + m.why);
    }
    // Edits from the end back, so that each place found stays where it was.
    struct Edit {
        std::size_t from, to;
        std::string text;
    };
    std::vector<Edit> edits;
    std::string added;
    for (const Field& f : fields_for(speed)) {
        const auto there = p.fields.find(f.name);
        if (there == p.fields.end()) {
            // Missing fields are collected into one insertion, which keeps them in the order of
            // fields_for.
            added += element(f.name, f.value) + nl;
        } else if (!f.only_where_absent) {
            const auto& place = there->second;
            edits.push_back({place.from, place.to, place.empty_tag ? element(f.name, f.value) : f.value});
        }
    }
    if (!added.empty()) {
        if (p.speed_close != std::string::npos) {
            // An empty range makes this a pure insertion just before </SPEED>.
            edits.push_back({p.speed_close, p.speed_close, added});
        } else {
            edits.push_back({p.root_close, p.root_close, "<SPEED>" + nl + added + "</SPEED>" + nl});
        }
    }
    // The offsets refer to the unedited text. Replacing the rearmost range first means a change of
    // length moves only text whose edits are already done.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
    for (const Edit& e : edits) t.replace(e.from, e.to - e.from, e.text);
    return t;
}

}  // namespace ltcstamp
