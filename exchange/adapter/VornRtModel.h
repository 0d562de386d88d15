// The model's data points as the exchange core sees them: two tables filled from the data files
// of the model's folder, each record naming a value of the model by its path, its byte offset
// from a base address the run time gives, its element type and its element count.
//
//   "VornAcquisitionSourcesCreator.data"  signals (block outputs), read by the exchange
//   "VornRealTimeParametersCreator.data"  parameters, written by the exchange
//   "VornControlSignalsCreator.data"      control signals, written like parameters
//
// A data file is a plain sequence of four-line records: name, offset (decimal, not negative),
// type name as the descriptor registry knows it ("F64", "I32", "Boolean", ...), element count
// (decimal, at least 1). A name listed twice keeps its first record.
//
// Threads: no lock. The tables are filled on the main thread during start-up and only read once
// connections are registered.
#pragma once

#include "exchange_types/QueryResult.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListSet.h"
#include "infrastructure/parameters/DataPointInstance.h"
#include "platform/base/BasicTypes.h"
#include "platform/base/Path.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class VornRtModel {
 public:
  struct DataPoints : public DataPointInstance {
    DataPoints() : DataPointInstance(), loaded(false), numDataPoint(1) {}
    DataPoints(const String& pointName, const Instance& pointInstance, Integer count)
        : DataPointInstance{pointName, pointInstance}, loaded(false), numDataPoint(count) {}

    // A real-time parameter has been made for it.
    bool loaded;
    // Consecutive elements of the instance's type at its address.
    Integer numDataPoint;

    // By name, byte-wise; a table is searched by a plain name too.
    friend bool operator<(const DataPoints& one, const DataPoints& other) { return one.name < other.name; }
    friend bool operator<(const DataPoints& one, const String& name) { return one.name < name; }
    friend bool operator<(const String& name, const DataPoints& other) { return name < other.name; }
  };
  typedef ListSet<DataPoints, LessThan<DataPoints>> Table;

  static constexpr const char* kAcquisitionSourcesFile = "VornAcquisitionSourcesCreator.data";
  static constexpr const char* kParametersFile = "VornRealTimeParametersCreator.data";
  static constexpr const char* kControlSignalsFile = "VornControlSignalsCreator.data";

  VornRtModel() = default;
  VornRtModel(const VornRtModel&) = delete;
  VornRtModel& operator=(const VornRtModel&) = delete;

  // The folder the data files are read from; empty: the names as they are (the working folder).
  void setBasePath(const Path& path) { mBasePath = path; }
  const Path& getBasePath() const { return mBasePath; }
  // fileName under the base path, joined by exactly one "/".
  Path resolve(const String& fileName) const;

  // Adds the records of a data file to table, each over base plus its offset. A missing file is
  // a level-1 warning and 0. -1 when the file cannot be opened, a type is unknown or a number is
  // refused (the record's line is logged); the records before it stay.
  Status loadDataFile(const String& fileName, Table& table, void* base);

  Status initializeAcquisitionSources(void* base);
  Status initializeParameters(void* base);
  Status initializeAssociatedParameters(void* base);

  // The entry of name: its instance and element count; absent, an empty instance and count 1.
  static Vorn::DataPoint::QueryResult getDataPoint(const String& name, const Table& table);
  Vorn::DataPoint::QueryResult getParameterDataPoint(const String& name) const {
    return getDataPoint(name, dataPointParameters);
  }
  Vorn::DataPoint::QueryResult getAcquisitionSourceDataPoint(const String& name) const {
    return getDataPoint(name, dataPointAcquisitionSources);
  }

  // The block entered under the whole id ("VnInput:..." or "VnOutput:..."): its port memory,
  // width and element type. Absent, a port not started or a data type nothing here knows: an
  // empty instance and count 1 (the last with a level-4 message: taken as F64 it could overrun
  // a narrower port).
  static Vorn::DataPoint::QueryResult getVnInputDataPoint(const String& id);
  static Vorn::DataPoint::QueryResult getVnOutputDataPoint(const String& id);

  // A real-time parameter per parameter entry not made yet, in table order; each entry once.
  Status loadParameters();
  // A memory acquisition source per signal entry, named by the entry, in table order.
  Status loadAcquisitionSources();

  Path mBasePath;
  Table dataPointAcquisitionSources;
  Table dataPointParameters;
};

// The process's model tables, made (empty, no base path) on the first call and never destroyed;
// null only when they cannot be allocated.
VornRtModel* getRtModelInstance();
