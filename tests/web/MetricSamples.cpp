#include "tests/web/MetricSamples.h"

#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"

namespace webtest {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

constexpr char kParse[] =
    "import json, sys\n"
    "from prometheus_client.parser import text_string_to_metric_families\n"
    "out = {}\n"
    "for family in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
    "    for s in family.samples:\n"
    "        out[s.name + ''.join('|%s=%s' % kv for kv in sorted(s.labels.items()))] = s.value\n"
    "print(json.dumps(out))\n";

}  // namespace

std::optional<std::string> MetricsParserMissing() {
  const clitest::RunResult probe = clitest::RunProgram({kPython, "-c", "import prometheus_client"}, 20000);
  if (probe.finished && probe.status == 0) return std::nullopt;
  return "python3-prometheus-client is not installed: " + probe.err;
}

Result<nlohmann::json> MetricSamples(const std::string& text) {
  TempDir dir;
  const std::string file = dir.Write("metrics.txt", text);
  const clitest::RunResult parsed = clitest::RunProgram({kPython, "-c", kParse, file}, 20000);
  if (!parsed.finished || parsed.status != 0) return Failure{"the Prometheus parser refused the metrics: " + parsed.err};
  nlohmann::json samples = nlohmann::json::parse(parsed.out, nullptr, false);
  if (!samples.is_object()) return Failure{"the parser's samples are not a JSON object: " + parsed.out};
  return samples;
}

}  // namespace webtest
