#pragma once
// Output that is formatted on several threads and written in order: rows are cut into chunks,
// worker threads format the chunks into buffers, and the calling thread writes each buffer as
// soon as every earlier one is written. A text export then runs at the speed of formatting on
// all cores rather than one.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumo {

// format(from, to, out) appends the bytes of rows [from, to) to out; it runs on worker threads,
// several at once, so it may only read shared data. write(bytes, rowsDone) runs on the calling
// thread, chunk after chunk in row order. An exception from either stops the work and is raised
// here. threads = 0 picks the number of cores.
void FormatRowsInOrder(int64_t rows, int64_t chunkRows,
                       const std::function<void(int64_t from, int64_t to, std::string& out)>& format,
                       const std::function<void(std::string_view bytes, int64_t rowsDone)>& write,
                       unsigned threads = 0);

} // namespace lumo
