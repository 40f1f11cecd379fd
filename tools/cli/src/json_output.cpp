/*
 * Turns the outcome of a run into one line of JSON by joining pieces of text. PrintJson walks the
 * printers and calls the small builders for the arrays that belong to the command, and puts [] or
 * null for the others, so the keys stay the same for each entry. Messages, port texts and printer
 * names pass through JsonString, while command, result and signal names are inserted between
 * quotes as they are and must need no escaping. PrintJsonError writes the same top-level keys with
 * an empty printer list.
 */
#include "json_output.h"

#include <cstdio>
#include <sstream>

#include "arguments.h"
#include "interrupts.h"
#include "json.h"
#include "results.h"

namespace dorvel_cli {
namespace {

// Leaves the object open: the caller appends its own fields and the closing brace. Slot 2, for
// example, starts an object with setting kFirstSetting + 2.
std::string Slot(unsigned slot) {
    return "{\"slot\":" + std::to_string(slot) + ",\"setting\":" + std::to_string(kFirstSetting + slot);
}

// Relies on the failures being in the order in which the slots were tried, because a slot that was
// not read is explained by an earlier entry.
std::string FailedSlotsJson(const std::vector<SlotFailure> &failures) {
    std::string out = "[";
    // The last slot that got no reply, or -1 while there is none. If slot 2 fails with
    // RESULT_NO_REPLY and slot 3 has notRead set, slot 3 is reported as not read because the
    // printer did not answer slot 2. Without such an entry before it, the reason given is an
    // interruption.
    int silentAfter = -1;
    for (size_t i = 0; i < failures.size(); ++i) {
        const SlotFailure &failure = failures[i];
        out += std::string(i > 0 ? "," : "") + Slot(failure.slot);
        if (failure.notRead) {
            const std::string why = silentAfter >= 0
                                        ? "not read: the printer did not answer slot " + std::to_string(silentAfter)
                                        : std::string("not read: interrupted");
            out += ",\"code\":null,\"result\":null,\"message\":" + JsonString(why) + ",\"not_read\":true}";
            continue;
        }
        if (failure.result == RESULT_NO_REPLY) {
            silentAfter = static_cast<int>(failure.slot);
        }
        out += ",\"code\":" + std::to_string(failure.result) + ",\"result\":\"" + ResultName(failure.result) +
               "\",\"message\":" + JsonString(ResultMessage(failure.result)) + ",\"not_read\":false}";
    }
    return out + "]";
}

std::string SettingsJson(const BuzzerSetting &setting) {
    std::string out = "[";
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        // Bit n of Flags tells whether Value[n] holds a value. Flags 0x05 lists slots 0 and 2 and
        // leaves out the rest.
        if ((setting.Flags & (1U << slot)) != 0) {
            // out holds just the opening bracket until the first entry, so a size above 1 means
            // that a comma is due. The slot number cannot tell this, because slots may be skipped.
            out += std::string(out.size() > 1 ? "," : "") + Slot(slot) +
                   ",\"value\":" + std::to_string(setting.Value[slot]) + "}";
        }
    }
    return out + "]";
}

// The value comes from the request and read_back from the printer. If 5 was written and 7 read
// back, verified is false, read_back is 7 and read_result names RESULT_OK. If the read failed,
// read_back is null and read_result names the failure; if none was attempted, both are null.
std::string WrittenJson(const Request &request, const PrinterRun &run) {
    std::string out = "[";
    for (const ReadBack &readBack : run.readBacks) {
        const unsigned written = request.setting.Value[readBack.slot];
        const bool verified = readBack.attempted && readBack.result == RESULT_OK && readBack.value == written;
        out += std::string(out.size() > 1 ? "," : "") + Slot(readBack.slot) + ",\"value\":" +
               std::to_string(written) + ",\"verified\":" + (verified ? "true" : "false") + ",\"read_back\":" +
               (readBack.attempted && readBack.result == RESULT_OK ? std::to_string(readBack.value) : "null") +
               ",\"read_result\":" +
               (readBack.attempted ? "\"" + std::string(ResultName(readBack.result)) + "\"" : "null") + "}";
    }
    return out + "]";
}

// An empty text stands for no text and becomes null, not an empty JSON string.
std::string Nullable(const std::string &text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

// The document is collected in memory and written with a single call at the end. The exitStatus
// argument covers the whole run, while each entry carries the status of its own printer.
void PrintJson(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus, int signal) {
    std::ostringstream out;
    out << "{\"command\":\"" << CommandName(request.command) << "\",\"exit_status\":" << exitStatus
        << ",\"error\":null,\"interrupted\":"
        << (signal != 0 ? "\"" + std::string(SignalName(signal)) + "\"" : "null") << ",\"printers\":[";
    for (size_t i = 0; i < runs.size(); ++i) {
        const PrinterRun &run = runs[i];
        out << (i > 0 ? "," : "") << "{\"printer\":" << Nullable(run.printer) << ",\"port\":" << JsonString(run.target.text)
            << ",\"ok\":" << (run.exitStatus == kExitOk ? "true" : "false") << ",\"exit_status\":" << run.exitStatus;
        // The result and the time have a meaning only if the operation ran; otherwise they are
        // null, though a message may still explain why.
        if (run.operationRan) {
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%.3f", run.elapsedMs);
            out << ",\"code\":" << run.result << ",\"result\":\"" << ResultName(run.result) << "\""
                << ",\"message\":" << Nullable(run.message) << ",\"elapsed_ms\":" << elapsed;
        } else {
            out << ",\"code\":null,\"result\":null,\"message\":" << Nullable(run.message) << ",\"elapsed_ms\":null";
        }
        const bool get = request.command == Command::Get;
        // may_be_in_setting_mode is true only for a set that sent the command to enter the mode
        // and did not get as far as written.
        out << ",\"interrupted\":" << (run.interruptedBy != 0 ? "true" : "false")
            << ",\"settings\":" << (get ? SettingsJson(run.setting) : "[]")
            << ",\"failed\":" << (get ? FailedSlotsJson(run.failedSlots) : "[]")
            << ",\"written\":" << (request.command == Command::Set ? WrittenJson(request, run) : "[]")
            << ",\"may_be_in_setting_mode\":"
            << (request.command == Command::Set && !run.written && run.modeEnterSent ? "true" : "false")
            << ",\"ring\":";
        if (request.command == Command::Ring) {
            // The casts make the stream print numbers: a byte-sized 65 would otherwise come out as
            // the letter A.
            out << "{\"first\":" << static_cast<unsigned>(request.ring.First)
                << ",\"second\":" << static_cast<unsigned>(request.ring.Second)
                << ",\"checked\":" << (run.checked ? "true" : "false") << ",\"sent\":" << (run.sent ? "true" : "false")
                << "}";
        } else {
            out << "null";
        }
        out << "}";
    }
    out << "]}\n";
    std::fputs(out.str().c_str(), stdout);
}

// The temporary strings live until printf returns, so the c_str pointers stay valid. A null
// command becomes a bare null without quotes.
void PrintJsonError(const char *command, int exitStatus, const std::string &error) {
    std::printf("{\"command\":%s,\"exit_status\":%d,\"error\":%s,\"interrupted\":null,\"printers\":[]}\n",
                command != nullptr ? ("\"" + std::string(command) + "\"").c_str() : "null", exitStatus,
                JsonString(error).c_str());
}

}  // namespace dorvel_cli
