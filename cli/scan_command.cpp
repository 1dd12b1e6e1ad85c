// The ports are those "qvctl ports" lists (the registered ports, then the device names not among
// them), or the ports named on the command line. Each gets discovery's own probe round, all at
// once (TPortScan), and is reported in list order as soon as it and the ports before it are
// settled:
//   first family   the identification and the table flag from the reply to probe 1
//                  (FF 00 text... 00 AA|55 sum: AA while a table is active)
//   second family  the mode, asked with command 7 right after the probe reply (12 05 90 00
//                  status mode crcLo crcHi as the either-check framing delivers it)
// Nothing else is sent: no transmitter is unlocked, written or changed. Every port is closed
// again when its round ends.
#include "cli/scan_command.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/terminal.h"
#include "discovery/port_scan.h"
#include "discovery/protocol_determinate.h"
#include "link/frame_codec.h"
#include "link/rs_level.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cli {

namespace {

constexpr uint8_t kCmdMode = 7;
constexpr int kModeTimeoutMs = 100;
constexpr size_t kIdentMaxChars = 8;  // the window shows at most this much of it
constexpr uint8_t kTableActiveFlag = 0xAA;

struct TCandidate {
  std::string Path;
  std::string Source;  // "reg", "dos", or "arg" for a port named on the command line
};

void ListPorts(const TCliEnvironment& Env, TRSLevel::TPortList& Reg, TRSLevel::TPortList& Dos) {
  TRSLevel lister([](bool, const uint8_t*, uint32_t) {});  // never opened: lists only
  if (Env.Lists.FromRegistry) {
    Env.Lists.FromRegistry(&Reg);
  } else {
    lister.ListPortsFromRegistry(&Reg);
  }
  if (Env.Lists.FromDosDevices) {
    Env.Lists.FromDosDevices(&Dos);
  } else {
    lister.ListPortsFromDosDevices(&Dos);
  }
}

std::vector<TCandidate> Candidates(const TCliOptions& Opt, const TCliEnvironment& Env) {
  TRSLevel::TPortList reg, dos;
  ListPorts(Env, reg, dos);
  std::vector<TCandidate> out;
  std::vector<std::string> named = Opt.ScanPorts;
  if (!Opt.Port.empty()) named.insert(named.begin(), Opt.Port);
  if (named.empty()) {
    for (const auto& p : reg) out.push_back({p, "reg"});
    for (const auto& p : dos) {
      if (std::find(reg.begin(), reg.end(), p) == reg.end()) out.push_back({p, "dos"});
    }
    return out;
  }
  for (const auto& name : named) {
    // A bare name that the registered list holds (a simulator's "SIM1") stands for that entry.
    std::optional<std::string> path;
    if (name.find_first_of("/\\") == std::string::npos) {
      for (const auto& p : reg) {
        if (TRSLevel::PortNameFromPath(p) == name) path = p;
      }
    }
    out.push_back({path ? *path : TRSLevel::PortPathFromName(name), "arg"});
  }
  return out;
}

std::string IdentOf(const std::string& Reply) {
  std::string text;
  for (size_t i = 2; i + 1 < Reply.size() && Reply[i] != 0 && text.size() < kIdentMaxChars; ++i) {
    text.push_back(Reply[i]);
  }
  return text;
}

bool TableActiveOf(const std::string& Reply) {
  return Reply.size() >= 2 && static_cast<uint8_t>(Reply[Reply.size() - 2]) == kTableActiveFlag;
}

// Command 7 on the engine that has just heard the second-family reply; the mode's name, empty
// without a usable answer.
std::string AskMode(TSLIPWork& Link, const TPortScan::TResult& Result) {
  if (TProtocolDet::ClassifyReply(Result.Reply) != 2) return {};
  uint8_t request[kLinkBufferSize];
  int len = kLinkBufferCapacity;
  if (!BuildAddressedPacket(kCmdMode, nullptr, 0, request, len)) return {};
  uint8_t reply[kProbeReplyCapacity + 1];
  int replyLen = kProbeReplyCapacity;
  if (!Link.Transact(kCmdMode, request, len, reply, replyLen, kModeTimeoutMs)) return {};
  // Header (4 bytes), status, mode, and the two CRC bytes this framing keeps.
  if (replyLen < 8 || reply[4] != 0) return {};
  return qv2_1::ModeName(reply[5]);
}

void Report(const TCliOptions& Opt, TConsole& Con, const TCandidate& Port,
            const TPortScan::TResult& Result, std::string& Json) {
  const uint8_t family = Result.Outcome == TPortScan::TOutcome::Answered
                             ? TProtocolDet::ClassifyReply(Result.Reply)
                             : TProtocolDet::kFamilyNone;
  if (Opt.Json) {
    std::string item = "{\"path\": " + JsonString(Port.Path) +
                       ", \"source\": " + JsonString(Port.Source) + ", \"state\": ";
    switch (Result.Outcome) {
      case TPortScan::TOutcome::Unopenable:
        item += "\"unopenable\"";
        break;
      case TPortScan::TOutcome::Silent:
        item += "\"silent\"";
        break;
      case TPortScan::TOutcome::Answered:
        item += "\"answered\"";
        break;
    }
    if (family == 1) {
      item += ", \"family\": 1, \"ident\": " + JsonString(IdentOf(Result.Reply)) +
              ", \"table_active\": " + JsonBool(TableActiveOf(Result.Reply));
    } else if (family == 2) {
      item += ", \"family\": 2, \"mode\": " + JsonString(Result.Detail);
    } else {
      item += ", \"family\": null";
    }
    Json += (Json.empty() ? "[" : ", ") + item + "}";
    return;
  }
  std::string answer;
  switch (Result.Outcome) {
    case TPortScan::TOutcome::Unopenable:
      answer = "cannot be opened";
      break;
    case TPortScan::TOutcome::Silent:
      answer = "no answer";
      break;
    case TPortScan::TOutcome::Answered:
      if (family == 1) {
        answer = "family 1: " + PrintableText(IdentOf(Result.Reply)) + ", " +
                 (TableActiveOf(Result.Reply) ? "Таблица активна" : "Таблица не активна");
      } else if (family == 2) {
        answer = "family 2: " + (Result.Detail.empty() ? "mode unknown" : Result.Detail);
      } else {
        answer = "a reply of neither family";
      }
      break;
  }
  Con.Print(Port.Path + "\t" + Port.Source + "\t" + answer);
}

}  // namespace

void RunScan(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env) {
  const std::vector<TCandidate> ports = Candidates(Opt, Env);
  TRSLevel::TPortList paths;
  for (const auto& p : ports) paths.push_back(p.Path);

  std::atomic<bool> interrupted{false};
  // The engines start with the first port handed out, after the interrupt watch, so that they
  // inherit its blocked signals.
  TPortScan scan([&interrupted] { return !interrupted.load(); });
  std::unique_ptr<TInterruptWatch> watch;
  if (Env.HandleInterrupts) {
    watch = std::make_unique<TInterruptWatch>([&] {
      interrupted = true;
      scan.Wake();
      scan.CloseAll();
    });
  }
  std::string json;
  size_t told = 0;
  scan.Run(
      paths,
      [&](size_t Index, const TPortScan::TResult& Result) {
        Report(Opt, Con, ports[Index], Result, json);
        ++told;
        return false;
      },
      AskMode);
  watch.reset();
  scan.Halt();
  if (told < ports.size()) throw TCliError(kExitNoDevice, "scan interrupted");
  if (Opt.Json) Con.Print(json.empty() ? "[]" : json + "]");
}

}  // namespace qvcal::cli
