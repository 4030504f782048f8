/*
 * Runs an extraction and leaves a JSON account of it in the output folder. During the run a
 * file-wide pointer publishes a local record, which other code reaches through RecordedRun to add
 * streams, errors and warnings. Afterwards the source is hashed, the pointer is cleared and the
 * record is written out. The pointer is a plain global, so one recorded run at a time is the rule.
 */
#include "manifest.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "exit_codes.h"
#include "json_writer.h"
#include "output_files.h"
#include "sha256.h"
#include "source_url.h"

namespace velmora::cli {
namespace {

RunRecord* current = nullptr;

}  // namespace

RunRecord* RecordedRun() { return current; }

int RunExtractWithManifest(const Options& options) {
  const std::string path = options.outputDir + "/manifest.json";
  RemoveFile(path);
  const auto started = std::chrono::steady_clock::now();
  RunRecord record;
  current = &record;
  const int status = RunExtract(options);

  // A file is described by its bytes; standard input and network sources
  // by their name only.
  SourceUrl url;
  std::string error;
  const bool file = options.source != "-" && ParseSourceUrl(options.source, url, error) &&
                    url.kind == SourceUrl::Kind::kFile;
  uint64_t size = 0;
  std::string sha256;
  bool described = false;
  std::error_code code;
  // The error_code overload answers false instead of throwing, and size and sha256 then become
  // null in the manifest.
  if (file && std::filesystem::is_regular_file(options.source, code)) {
    described = FileSha256(options.source, size, sha256, error);
    // Reported while the record is still published, so the message can reach the manifest's
    // errors. The exit status does not change for it.
    if (!described) ReportError("manifest: " + error);
  }
  // The record is a local, so the pointer must not outlive this function. Reports after this point
  // no longer reach the record.
  current = nullptr;
  // The clock is read after the hashing, so the time includes it.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  JsonWriter json;
  json.BeginObject();
  json.Key("schema").String("velmora-manifest/1");
  json.Key("source").String(options.source);
  if (described) {
    json.Key("size").Int(static_cast<int64_t>(size));
    json.Key("sha256").String(sha256);
  } else {
    json.Key("size").Null();
    json.Key("sha256").Null();
  }
  json.Key("status").String(status == kExitOk ? "ok" : "failed");
  json.Key("exit_status").Int(status);
  size_t total = 0;
  json.Key("streams").BeginArray();
  for (const RunRecord::Stream& stream : record.streams) {
    json.BeginObject();
    json.Key("pid").Int(stream.pid);
    json.Key("language").String(stream.language);
    json.Key("composition_page_id").Int(stream.compositionPageId);
    json.Key("folder").String(stream.folder);
    json.Key("count").Int(static_cast<int64_t>(stream.count));
    json.EndObject();
    total += stream.count;
  }
  json.EndArray();
  json.Key("count").Int(static_cast<int64_t>(total));
  json.Key("errors").BeginArray();
  for (const std::string& line : record.errors) json.String(line);
  json.EndArray();
  json.Key("warnings").BeginArray();
  for (const std::string& line : record.warnings) json.String(line);
  json.EndArray();
  json.Key("seconds").Double(seconds, 3);
  json.EndObject();

  TemporaryFile out;
  // The steps stop at the first failure. The comma runs Write and then lets Commit decide the
  // outcome.
  if (!MakeFolder(options.outputDir, error) || !out.Open(path, error) ||
      (out.Write(json.Text()), !out.Commit(error))) {
    ReportError("manifest: " + error);
    // A failed extraction keeps its own status, which says more than the missing manifest does.
    return status == kExitOk ? kExitOutput : status;
  }
  return status;
}

}  // namespace velmora::cli
