// What holding the image in memory costs: opening (reading a file of the
// largest accepted size whole), and reading one flash's worth of bytes one
// fgetc at a time as the sector programming does, from the copy and, for
// comparison, from the file itself.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/image_format.h"

namespace {

struct LargestImage {
    std::string path = "/tmp/flashbox-bench-image-" + std::to_string(getpid()) + ".bin";
    LargestImage() {
        std::vector<unsigned char> bytes(IMAGE_FILE_MAX_BYTES, 0x5A);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~LargestImage() { std::remove(path.c_str()); }
};

constexpr long FLASH_BYTES = 0x100000;

void BM_OpenLargestImageWhole(benchmark::State &state) {
    LargestImage image;
    for (auto _ : state) {
        if (!open_image_file(image.path.c_str())) state.SkipWithError("cannot open");
        std::fclose(image_file);
        image_file = nullptr;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(IMAGE_FILE_MAX_BYTES));
}
BENCHMARK(BM_OpenLargestImageWhole)->Unit(benchmark::kMillisecond);

void read_flash_bytes() {
    long sum = 0;
    std::fseek(image_file, IMAGE_HEADER_SIZE, SEEK_SET);
    for (long i = 0; i < FLASH_BYTES; ++i) sum += std::fgetc(image_file);
    benchmark::DoNotOptimize(sum);
}

void BM_ReadFlashBytesFromTheCopy(benchmark::State &state) {
    LargestImage image;
    if (!open_image_file(image.path.c_str())) state.SkipWithError("cannot open");
    for (auto _ : state) read_flash_bytes();
    std::fclose(image_file);
    image_file = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations()) * FLASH_BYTES);
}
BENCHMARK(BM_ReadFlashBytesFromTheCopy)->Unit(benchmark::kMillisecond);

void BM_ReadFlashBytesFromTheFile(benchmark::State &state) {
    LargestImage image;
    image_file = std::fopen(image.path.c_str(), "rb");
    if (image_file == nullptr) state.SkipWithError("cannot open");
    for (auto _ : state) read_flash_bytes();
    std::fclose(image_file);
    image_file = nullptr;
    state.SetBytesProcessed(int64_t(state.iterations()) * FLASH_BYTES);
}
BENCHMARK(BM_ReadFlashBytesFromTheFile)->Unit(benchmark::kMillisecond);

} // namespace
