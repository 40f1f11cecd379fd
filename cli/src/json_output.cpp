/*
 * Turns a request and the results of its printers into the JSON document for stdout. RunDocument
 * lays down the frame, then the command's own keys, then one PrinterEntry per printer;
 * ErrorDocument takes the same path with null request and runs and an empty list. Keys come out in
 * the order they are inserted, so the order of the calls is the order of the document.
 * SecondSignalDocuments prepares the same shape as pieces of text, and relies on "printers" being
 * the last key.
 */
#include "json_output.h"


#include "apply_output.h"
#include "arguments.h"
#include "command_table.h"
#include "results.h"
#include "status_json.h"

namespace dorvel_cli {
namespace {

Json Nullable(const std::string &text) { return text.empty() ? Json(nullptr) : Json(text); }

// Walks the failures in their given order, remembering in silentAfter the latest slot that got no
// reply; slots not read after it are blamed on it. If slot 2 has RESULT_NO_REPLY and slots 3 and 4
// were not read, both name slot 2. With no silent slot before it, a slot not read counts as
// interrupted, so the order of the list matters.
Json FailedSlotsJson(const std::vector<SlotFailure> &failures) {
    Json out = Json::array();
    int silentAfter = -1;
    for (const SlotFailure &failure : failures) {
        Json slot = SlotJson(failure.slot);
        if (failure.notRead) {
            slot["code"] = nullptr;
            slot["result"] = nullptr;
            slot["message"] = silentAfter >= 0 ? "not read: the printer did not answer slot " +
                                                     std::to_string(silentAfter)
                                               : std::string("not read: interrupted");
            slot["not_read"] = true;
        } else {
            if (failure.result == RESULT_NO_REPLY) {
                silentAfter = static_cast<int>(failure.slot);
            }
            slot["code"] = failure.result;
            slot["result"] = ResultName(failure.result);
            slot["message"] = ResultMessage(failure.result);
            slot["not_read"] = false;
        }
        out.push_back(slot);
    }
    return out;
}

Json SettingsJson(const BuzzerSetting &setting) {
    Json out = Json::array();
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        // Bit N of Flags says that Value[N] holds a value: Flags 9 (binary 1001) lists slots 0 and
        // 3.
        if ((setting.Flags & (1U << slot)) != 0) {
            Json entry = SlotJson(slot);
            entry["value"] = setting.Value[slot];
            out.push_back(entry);
        }
    }
    return out;
}

Json WrittenJson(const Request &request, const PrinterRun &run) {
    Json out = Json::array();
    for (const ReadBack &readBack : run.readBacks) {
        Json entry = SlotJson(readBack.slot);
        entry["value"] = request.setting.Value[readBack.slot];
        entry["verified"] = Verified(readBack, request.setting);
        // "value" is what the request asked for, this is what the printer returned. It is null
        // when the read failed too, and "read_result" then tells that from no attempt.
        entry["read_back"] =
            readBack.attempted && readBack.result == RESULT_OK ? Json(readBack.value) : Json(nullptr);
        entry["read_result"] = readBack.attempted ? Json(ResultName(readBack.result)) : Json(nullptr);
        out.push_back(entry);
    }
    return out;
}

// A time in ms to the microsecond, as the document gives it (never
// negative). Rounded by hand: std::round would make the program load libm
// at every start for this one call.
double Milliseconds(double ms) {
    // Adding 0.5 before the cast, which truncates, rounds to the nearest only for values that are
    // not negative: 1.23456 ms becomes 1235.06, then 1235, then 1.235.
    return static_cast<double>(static_cast<long long>(ms * 1000.0 + 0.5)) / 1000.0;
}

// The keys every entry starts with.
Json EntryJson(const PrinterRun &run) {
    Json entry;
    entry["printer"] = Nullable(run.printer);
    entry["port"] = run.port.text();
    entry["ok"] = run.exitStatus == kExitOk;
    entry["exit_status"] = run.exitStatus;
    entry["code"] = run.operationRan ? Json(run.result) : Json(nullptr);
    entry["result"] = run.operationRan ? Json(ResultName(run.result)) : Json(nullptr);
    entry["message"] = Nullable(run.message);
    entry["elapsed_ms"] = run.operationRan ? Json(Milliseconds(run.elapsedMs)) : Json(nullptr);
    entry["interrupted"] = run.interruptedBy != 0;
    return entry;
}

// The keys of get, set and ring, every one in every entry.
void AddReadWriteRingKeys(const Request &request, const PrinterRun &run, Json &entry) {
    const bool get = request.command == Command::Get;
    const bool set = request.command == Command::Set;
    entry["settings"] = get ? SettingsJson(run.setting) : Json::array();
    entry["failed"] = get ? FailedSlotsJson(run.failedSlots) : Json::array();
    entry["written"] = set ? WrittenJson(request, run) : Json::array();
    entry["may_be_in_setting_mode"] = set && run.mayBeInSettingMode;
    if (request.command == Command::Ring) {
        // A list of pairs that each start with a string becomes a JSON object, not an array of
        // arrays.
        entry["ring"] = {{"first", request.ring.First},
                         {"second", request.ring.Second},
                         {"checked", run.checked},
                         {"sent", run.sent}};
    } else {
        entry["ring"] = nullptr;
    }
}

// The command's own top-level keys; runs null for a document of an error.
void AddCommandKeys(Command command, const Request *request, const std::vector<PrinterRun> *runs, Json &document) {
    switch (command) {
    case Command::Get:
        document["dorvel_profile"] = 1;
        // The null test must come first: ErrorDocument passes no runs.
        document["slots"] =
            runs != nullptr && runs->size() == 1 ? SlotValuesJson(runs->front().setting) : Json(nullptr);
        break;
    case Command::Apply:
        AddApplyKeys(request, document);
        break;
    case Command::Ports:
        document["ports"] = Json::array();  // where the ports listed go
        break;
    case Command::Set:
    case Command::Ring:
    case Command::Status:
    case Command::Serve:
        break;
    }
}

}  // namespace

Json PrinterEntry(const Request &request, const PrinterRun &run) {
    Json entry = EntryJson(run);
    if (request.command == Command::Apply) {
        AddApplyEntryKeys(request, run, entry);
    } else if (request.command == Command::Status) {
        AddStatusKeys(run, entry);
    } else {
        // Any command but apply and status lands here; for one that is not get, set or ring, the
        // keys are present with empty values.
        AddReadWriteRingKeys(request, run, entry);
    }
    return entry;
}

Json SlotJson(unsigned slot) {
    Json entry;
    entry["slot"] = slot;
    entry["setting"] = kFirstSetting + slot;
    return entry;
}

Json SlotValuesJson(const BuzzerSetting &values) {
    // Starts as an object so that no flagged slot gives {} and not null.
    Json out = Json::object();
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if ((values.Flags & (1U << slot)) != 0) {
            out[std::to_string(slot)] = values.Value[slot];
        }
    }
    return out;
}

Json RunDocument(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus, int signal) {
    Json document = JsonFrame(CommandName(request.command), exitStatus, "", signal);
    AddCommandKeys(request.command, &request, &runs, document);
    Json printers = Json::array();
    for (const PrinterRun &run : runs) {
        printers.push_back(PrinterEntry(request, run));
    }
    document["printers"] = printers;
    return document;
}

// Whether a write is in progress is known only when the signal comes, so each document is kept as
// pieces in output order: the opening in a Writing and a NotWriting form, both forms of each
// printer's entry, then the Always ending. One form from each pair plus the ending makes a whole
// document. Two printers give 2 + 4 + 1 = 7 pieces. A printer index of -1 marks a piece that
// belongs to no printer.
std::vector<SecondSignalDocument> SecondSignalDocuments(const Request &request, const std::vector<PrinterRun> &runs) {
    using When = SecondSignalPiece::When;
    const std::string command = CommandName(request.command);
    std::vector<SecondSignalDocument> documents;
    for (size_t i = 0; i < kHeldSignals; ++i) {
        const int signal = HeldSignalNumber(i);
        const int exitStatus = InterruptedExitStatus(signal);
        SecondSignalDocument document;
        // The frame, to the opening of "printers": its error says whether a
        // write was in progress.
        for (const When when : {When::Writing, When::NotWriting}) {
            const std::string error =
                when == When::Writing ? "second signal: exiting at once; the printer may be left in its setting mode, "
                                        "where it prints nothing: run the " + command +
                                            " again, or switch the printer off and on"
                                      : std::string("second signal: exiting at once");
            Json frame = JsonFrame(command.c_str(), exitStatus, error, signal);
            AddCommandKeys(request.command, &request, &runs, frame);
            frame["printers"] = Json::array();
            std::string text = JsonText(frame);
            // The text ends in "printers":[]} here, so cutting two characters leaves the array
            // open for the entries. This holds only while "printers" is the last key and JsonText
            // writes no whitespace.
            text.resize(text.size() - 2);  // "]}"
            document.push_back(SecondSignalPiece{when, -1, text});
        }
        for (size_t printer = 0; printer < runs.size(); ++printer) {
            for (const When when : {When::Writing, When::NotWriting}) {
                // Starts from a fresh PrinterRun and copies only the port and name, so that the
                // entry claims no result for work whose outcome is unknown.
                PrinterRun ended;
                ended.port = runs[printer].port;
                ended.printer = runs[printer].printer;
                ended.exitStatus = exitStatus;
                ended.interruptedBy = signal;
                ended.mayBeInSettingMode = when == When::Writing;
                ended.message = when == When::Writing
                                    ? "ended at once by a second signal during the write: the printer may be left in "
                                      "its setting mode, where it prints nothing"
                                    : "ended at once by a second signal: what was done is not known";
                // The comma leads each entry after the first, in both forms, so the separators are
                // right whichever form is picked.
                document.push_back(SecondSignalPiece{when, static_cast<int>(printer),
                                                     (printer > 0 ? "," : "") +
                                                         JsonText(PrinterEntry(request, ended))});
            }
        }
        // Closes the array and the object, with the newline that WriteJson would otherwise add.
        document.push_back(SecondSignalPiece{When::Always, -1, "]}\n"});
        documents.push_back(std::move(document));
    }
    return documents;
}

void PrintJson(const Request &request, const std::vector<PrinterRun> &runs, int exitStatus, int signal) {
    WriteJson(RunDocument(request, runs, exitStatus, signal));
}

Json ErrorDocument(const char *command, int exitStatus, const std::string &error) {
    Json document = JsonFrame(command, exitStatus, error, 0);
    // A name that FindCommand does not know still appears under "command", but the document then
    // has no keys of a command's own, only the frame and the empty "printers".
    const CommandInfo *known = command != nullptr ? FindCommand(command) : nullptr;
    if (known != nullptr) {
        AddCommandKeys(known->command, nullptr, nullptr, document);
    }
    document["printers"] = Json::array();
    return document;
}

void PrintJsonError(const char *command, int exitStatus, const std::string &error) {
    WriteJson(ErrorDocument(command, exitStatus, error));
}

}  // namespace dorvel_cli
