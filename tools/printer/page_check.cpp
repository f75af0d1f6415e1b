#include "printer/page_check.h"

#include <cstdio>
#include <string>

namespace rasterout::printer {

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
        text += byte;
    }
    return text.empty() ? "(none)" : text;
}

struct Expected {
    char letter;
    std::vector<uint8_t> payload;
};

class Checker {
public:
    Checker(const PageSummary& page, std::vector<StreamFault>& faults) : page_(page), faults_(faults) {}

    void Fault(std::size_t offset, const std::string& message) {
        faults_.push_back(StreamFault{offset, page_.page, message});
    }

    // The commands [from, to) must be exactly `expected`, in order.
    void Sequence(std::size_t from, std::size_t to, const std::vector<Expected>& expected, const char* where) {
        std::string seen, wanted;
        for (std::size_t k = from; k < to; ++k) seen += page_.commands[k].letter;
        for (const Expected& e : expected) wanted += e.letter;
        if (seen != wanted) {
            Fault(from < page_.commands.size() ? page_.commands[from].offset : page_.offset,
                  std::string(where) + ": commands " + (seen.empty() ? "(none)" : seen) + ", the job asks for " +
                      wanted);
            return;
        }
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const PageCommand& c = page_.commands[from + k];
            if (c.payload != expected[k].payload) {
                Fault(c.offset, std::string(where) + ": '" + c.letter + "' carries " + Hex(c.payload) +
                                    ", the job asks for " + Hex(expected[k].payload));
            }
        }
    }

private:
    const PageSummary& page_;
    std::vector<StreamFault>& faults_;
};

std::vector<uint8_t> Bytes(const uint8_t* data, std::size_t size) { return std::vector<uint8_t>(data, data + size); }

}  // namespace

std::vector<StreamFault> CheckPageCommands(const PageSummary& page, const PrinterGeometry& g, bool lastPage) {
    std::vector<StreamFault> faults;
    Checker check(page, faults);
    const PageCommands& c = g.commands;
    const std::vector<PageCommand>& commands = page.commands;

    std::vector<Expected> setup;
    // A page without ink is ended by `N` at once; a page that started (its
    // first inked line arrived) and has no pass was ended by a form feed
    // before any pass fell due.
    const bool printed = !page.passes.empty() || !page.ended;
    if (printed || c.qualityZero) {
        setup.push_back({'a', {0x01}});
        setup.push_back({'d', Bytes(c.resolution, 4)});
    }
    setup.push_back({'h', Bytes(c.pageMode, 7)});
    setup.push_back({'b', {c.setupByte}});
    setup.push_back({'r', {0x40, 0x00}});
    setup.push_back({'f', {c.paperFeed}});

    if (!printed) {
        // A page without ink: its set-up, a feed of nothing (one unit back
        // where the feed is adjusted), and `N`.
        setup.push_back({'m', c.feedAdjusted ? std::vector<uint8_t>{0xFF, 0x00, 0x00} : std::vector<uint8_t>{0, 0, 0}});
        setup.push_back({'N', {}});
        check.Sequence(0, commands.size(), setup, "page without ink");
        return faults;
    }

    if (c.hasFinalPhase) {
        const uint32_t v = c.finalPhaseStart;
        setup.push_back({'x', {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)}});
    }
    // The set-up runs up to the first feed or pass.
    std::size_t k = 0;
    while (k < commands.size() && commands[k].passesBefore == 0 && commands[k].letter != 'm' &&
           commands[k].letter != 'n')
        ++k;
    check.Sequence(0, k, setup, "page start");

    // Between the passes only feeds: `m` for the page's first, `n` after.
    bool firstFeed = true;
    const int passes = static_cast<int>(page.passes.size());
    for (; k < commands.size() && commands[k].passesBefore < passes; ++k) {
        const PageCommand& command = commands[k];
        if (command.letter != 'm' && command.letter != 'n') {
            check.Fault(command.offset, std::string("'") + command.letter + "' between the passes of a page");
            continue;
        }
        const char wanted = firstFeed ? 'm' : 'n';
        if (command.letter != wanted) {
            check.Fault(command.offset, std::string("feed '") + command.letter + "' where the page's " +
                                            (firstFeed ? "first" : "later") + " feeds are '" + wanted + "'");
        }
        if (command.payload.size() != 3 || command.payload[2] != 0)
            check.Fault(command.offset, "feed payload " + Hex(command.payload) + " (two bytes and a zero expected)");
        firstFeed = false;
    }

    // After the last pass: band densities (where the job reports them), the
    // dot total of a borderless page, `N`. A page ended by a form feed in
    // the alternate call order has none of them.
    std::vector<Expected> closing;
    int band = 0;
    for (; k < commands.size() && commands[k].letter == 'l' && c.bandDensity; ++k, ++band) {
        const PageCommand& l = commands[k];
        if (l.payload.size() != 2 || l.payload[0] != static_cast<uint8_t>(band) || l.payload[1] > 6)
            check.Fault(l.offset, "band density " + Hex(l.payload) + " for band " + std::to_string(band));
    }
    if (k < commands.size() && commands[k].letter == 'v' && c.borderless) {
        const PageCommand& v = commands[k];
        if (v.payload.size() != 8 || v.payload[0] != 0 || v.payload[1] != 0 || v.payload[2] != 0 || v.payload[3] != 0)
            check.Fault(v.offset, "dot total " + Hex(v.payload) + " (four zero bytes and a count expected)");
        ++k;
    } else if (page.ended && c.borderless) {
        check.Fault(k < commands.size() ? commands[k].offset : page.offset, "a borderless page ends without 'v'");
    }
    if (page.ended) {
        closing.push_back({'N', {}});
    } else if (!(g.alternateCallOrder && !lastPage)) {
        check.Fault(page.offset, "the page has no 'N'");
    }
    check.Sequence(k, commands.size(), closing, "page end");
    return faults;
}

}  // namespace rasterout::printer
