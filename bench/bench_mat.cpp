// MAT files: writing a structure of 1000 double members and a 1 x 1000 structure array through
// the MAT-file writer beside the same variables built and written with plain matio calls, and
// reading them back through the MAT-file reader (counting translator) beside Mat_VarReadNext and
// a walk of the fields.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <matio.h>
#include <string>
#include <unistd.h>

#include "bench/counting_translator.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/ValueDescriptors.h"
#include "framework/serialization/mat/MatDecoder.h"
#include "framework/serialization/mat/MatFileEncoder.h"

namespace {

using VornBench::CountingTranslator;

constexpr int kCount = 1000;

std::string fileName(const char* what) {
  return "/tmp/vorn_bench_mat_" + std::to_string(::getpid()) + "_" + what + ".mat";
}

String memberName(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d", k);
  return String(name);
}

void writeOurs(const std::string& file) {
  const Descriptor* number = DescriptorHelper<F64>::getDescriptor();
  MatFileEncoder encoder(Path(file.c_str()), Serializer::Indentation::FULL, Serializer::NewLine::WINDOWS);
  encoder.writeObjectHeader(String("Bench"), nullptr, false, false);
  for (int k = 0; k < kCount; ++k) encoder.writeFieldValue(memberName(k), String("1.5"), number, false);
  encoder.writeObjectHeader(String("items"), nullptr, true, false);
  for (int k = 0; k < kCount; ++k) {
    encoder.writeObjectHeader(String("item"), nullptr, false, true);
    encoder.writeFieldValue(String("v"), String("2.5"), number, false);
    encoder.writeObjectFooter(String("item"), nullptr, false, true);
  }
  encoder.writeObjectFooter(String("items"), nullptr, true, false);
  encoder.writeObjectFooter(String("Bench"), nullptr, false, false);
}

void writeRaw(const std::string& file) {
  ::unlink(file.c_str());
  mat_t* mat = Mat_CreateVer(file.c_str(), nullptr, MAT_FT_MAT5);
  size_t one[2] = {1, 1};
  matvar_t** fields = new matvar_t*[kCount + 3]();
  char letters[] = "Bench";
  size_t five[2] = {1, 5};
  fields[0] = Mat_VarCreate("type__class", MAT_C_CHAR, MAT_T_INT8, 2, five, letters, 0);
  double value = 1.5;
  for (int k = 0; k < kCount; ++k) {
    fields[k + 1] = Mat_VarCreate(memberName(k).get(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &value, 0);
  }
  matvar_t** elements = new matvar_t*[kCount + 1]();
  double item = 2.5;
  for (int k = 0; k < kCount; ++k) elements[k] = Mat_VarCreate("v", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &item, 0);
  size_t row[2] = {1, kCount};
  fields[kCount + 1] = Mat_VarCreate("items", MAT_C_STRUCT, MAT_T_STRUCT, 2, row, elements, 0);
  matvar_t* structure = Mat_VarCreate("Bench", MAT_C_STRUCT, MAT_T_STRUCT, 2, one, fields, 0);
  Mat_VarWrite(mat, structure, MAT_COMPRESSION_NONE);
  Mat_VarFree(structure);
  delete[] elements;
  delete[] fields;
  Mat_Close(mat);
}

void BM_MatFileEncoder(benchmark::State& state) {
  const std::string file = fileName("ours");
  for (auto _ : state) writeOurs(file);
  ::unlink(file.c_str());
}

void BM_RawMatioWrite(benchmark::State& state) {
  const std::string file = fileName("raw");
  for (auto _ : state) writeRaw(file);
  ::unlink(file.c_str());
}


void BM_MatDecoder(benchmark::State& state) {
  const std::string file = fileName("read");
  writeOurs(file);
  long events = 0;
  for (auto _ : state) {
    CountingTranslator translator;
    MatDecoder decoder(&translator);
    if (decoder.parse(Path(file.c_str())) != STATUS_SUCCESS) {
      state.SkipWithError("the file does not read");
      break;
    }
    events = translator.events;
  }
  state.counters["events"] = static_cast<double>(events);
  ::unlink(file.c_str());
}

void walk(matvar_t* variable, long& count) {
  ++count;
  if (variable->class_type != MAT_C_STRUCT) return;
  const unsigned fields = Mat_VarGetNumberOfFields(variable);
  const size_t elements = variable->dims[0] * variable->dims[1];
  for (size_t e = 0; e < elements; ++e) {
    for (unsigned f = 1; f <= fields; ++f) {
      int index = static_cast<int>(f);
      if (matvar_t* field = Mat_VarGetStructField(variable, &index, MAT_BY_INDEX, static_cast<int>(e))) {
        walk(field, count);
      }
    }
  }
}

void BM_RawMatioRead(benchmark::State& state) {
  const std::string file = fileName("rawread");
  writeOurs(file);
  long count = 0;
  for (auto _ : state) {
    mat_t* mat = Mat_Open(file.c_str(), MAT_ACC_RDONLY);
    count = 0;
    while (matvar_t* variable = Mat_VarReadNext(mat)) {
      walk(variable, count);
      Mat_VarFree(variable);
    }
    Mat_Close(mat);
  }
  state.counters["variables"] = static_cast<double>(count);
  ::unlink(file.c_str());
}

}  // namespace

BENCHMARK(BM_MatFileEncoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMatioWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMatioRead)->Unit(benchmark::kMillisecond);
