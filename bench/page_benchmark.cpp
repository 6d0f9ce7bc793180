// Route assembly plus page writing for N synthetic points: prints the time, the
// part of it spent in assembly (elapsed, and the processor time it took, which
// moves less with the load of a shared machine), and the process's peak memory,
// so a script can show how they grow with N.
//
//   page_benchmark N FOLDER
#include "route/map_page.hpp"
#include "route/route_assembly.hpp"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/resource.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: page_benchmark N FOLDER\n");
    return 2;
  }
  const long n = std::atol(argv[1]);
  const std::filesystem::path folder = argv[2];

  std::mt19937_64 random(n);
  std::uniform_real_distribution<double> step(-0.0005, 0.0005);
  std::uniform_int_distribution<int> jitter(0, 5);
  route::ImageData image_data;
  image_data.reserve(static_cast<std::size_t>(n));
  double lat = 46.0, lon = 7.0;
  for (long i = 0; i < n; ++i) {
    lat += step(random);
    lon += step(random);
    // Photos arrive in folder order, roughly but not exactly in time order.
    const long t = i * 5 + jitter(random);
    image_data.push_back({{lat, lon},
                          {2024, 1 + static_cast<int>(t / 2419200 % 12), 1 + static_cast<int>(t / 86400 % 28),
                           static_cast<int>(t / 3600 % 24), static_cast<int>(t / 60 % 60),
                           static_cast<int>(t % 60)}});
  }

  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  const route::Route route = route::assemble_route(image_data);
  const std::clock_t cpu_assembled = std::clock();
  const auto assembled = std::chrono::steady_clock::now();
  const auto path = route::write_map_page(route, folder).map_path;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double assembly = std::chrono::duration<double>(assembled - start).count();
  const double assembly_cpu = static_cast<double>(cpu_assembled - cpu_start) / CLOCKS_PER_SEC;
  std::printf("%ld\t%.3f s\t%.4f s\t%.4f s\t%.1f MB peak\t%.1f MB page\n", n, seconds, assembly,
              assembly_cpu,
              static_cast<double>(usage.ru_maxrss) / 1024.0,
              static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  return 0;
}
