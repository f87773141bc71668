// Inputs the micro-benchmarks share: recipient texts spread over many
// domains in a scrambled order, body texts and attachment bytes, all made
// the same way on every run.
#ifndef ORVAMAIL_BENCH_MICRO_BENCH_INPUTS_H_
#define ORVAMAIL_BENCH_MICRO_BENCH_INPUTS_H_

#include <cstddef>
#include <string>

namespace orvamail::bench {

// `count` comma-separated addresses over `domains` domains, in an order that
// is neither sorted nor grouped by domain; local parts in mixed case.
std::string RecipientText(size_t count, size_t domains);

// `size` bytes of prose in lines of about 70 to 400 characters, CR LF
// between lines, spaces between words: a body that wrapping has work on.
std::string BodyText(size_t size);

// `size` bytes that look random, as an attachment's bytes do.
std::string AttachmentBytes(size_t size);

// A new folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes.
class ScratchDirectory final {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Ends in "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace orvamail::bench

#endif  // ORVAMAIL_BENCH_MICRO_BENCH_INPUTS_H_
