// Cost of one access decision with the program's own tables: the bridge pays it on every
// page call while holding the authority's lock.
#include <benchmark/benchmark.h>

#include "config/permissions/authority.h"
#include "config/permissions/manifests.h"

namespace tc {
namespace {

const PermissionAuthority& authority() {
    // Built once, on first use, by a function-local static, so building the manifests and tables
    // stays outside every timed loop; value() relies on build_allowed_commands succeeding.
    static const PermissionAuthority instance = [] {
        ManifestMap manifests = build_permission_manifests();
        PermissionTables tables;
        tables.allowedCommands = std::move(build_allowed_commands(manifests)).value();
        return new_permission_authority(std::move(manifests), std::move(tables));
    }();
    return instance;
}

// The two gate benchmarks differ only in this command; both ask for it from window "main" and web
// view "main" from a local origin.
constexpr std::string_view kGranted = "plugin:window|internal_toggle_maximize";
constexpr std::string_view kRefused = "plugin:window|start_dragging";

// Times match_command_grants alone, next to the whole gate timed by the two benchmarks below.
void BM_MatchCommandGrants(benchmark::State& state) {
    const auto origin = CallOrigin::local();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            match_command_grants(authority(), kGranted, "main", "main", origin));
}
BENCHMARK(BM_MatchCommandGrants);

void BM_GateGranted(benchmark::State& state) {
    const auto origin = CallOrigin::local();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            apply_permission_gate(authority(), kGranted, "main", "main", origin));
}
BENCHMARK(BM_GateGranted);

// DoNotOptimize keeps each decision alive, so the compiler cannot drop the call from the loop.
void BM_GateRefused(benchmark::State& state) {
    const auto origin = CallOrigin::local();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            apply_permission_gate(authority(), kRefused, "main", "main", origin));
}
BENCHMARK(BM_GateRefused);

}  // namespace
}  // namespace tc
