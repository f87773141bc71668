/* The GMime peer: the queue files of a send, the message composed with GMime 3
 * (headers, a text part, base64 attachments streamed from their files), the
 * control files written as plain INI text, and the same durable sequence as
 * the floor: each control file under a temporary name, fdatasync, rename; the
 * message under its bare MessageId, fdatasync, renamed to its .mbx name
 * without replacing; the folder flushed; each control file rewritten with
 * Status=UNLOCKED the same atomic way.
 *
 *   orvamail_gmime_peer small      --out DIR --body FILE --count N [--threads T]
 *   orvamail_gmime_peer attachment --out DIR --body FILE --file PATH
 *   orvamail_gmime_peer recipients --out DIR --body FILE --addresses FILE
 *
 * Its message lines are GMime's own (its header spelling, 76-column base64,
 * its boundaries); bench/run compares what they carry, not their bytes. */
#define _GNU_SOURCE
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Runs one scenario and leaves a send's queue files in the output folder. main reads the body
   once, then either lets RunSmall spread repeated sends over threads or makes one send with an
   attachment or with recipients grouped by domain. Both paths end in Send, which writes LOCKED
   control files, composes and writes the message, gives it its final name and rewrites the control
   files as UNLOCKED. Below that, failures come back as -1 and stop the remaining steps; Die ends
   the whole process, even from a worker thread. */
#define SENDER "sender@example.org"
#define SINGLE_RECIPIENT "recipient@example.net"
#define SUBJECT "Benchmark message"

/* The strings point into argv, so nothing here is freed. ParseOptions leaves a string NULL when
   its option is absent, and sets count and threads to 1. */
struct Options {
  const char* scenario;
  const char* out;
  const char* body;
  const char* file;
  const char* addresses;
  long count;
  long threads;
};

/* When filled by ReadWhole, data also has a NUL at data[size], not counted in size, so it can be
   used as a C string too. */
struct Text {
  char* data;
  size_t size;
};

/* One recipient while sorting. address points into the recipient text; key is an allocation of its
   own, freed once the entry has been placed in a group. */
struct Entry {
  char* address;
  char* key; /* upper-cased "domain=address" */
  /* Position among the accepted recipients, used to order entries whose keys are equal. */
  size_t index;
};

/* The recipients of one control file. The strings are borrowed: they must outlive every
   ControlFile call for the group, and each send makes two. */
struct Group {
  char** addresses;
  size_t count;
};

struct Worker {
  const struct Options* options;
  const struct Text* body;
  long messages;
  /* Written by the worker's own thread, where it also ends the send loop, and read by RunSmall
     only after the join, so it needs no lock. */
  int failed;
};

static void Die(const char* what) {
  fprintf(stderr, "orvamail_gmime_peer: %s: %s\n", what, strerror(errno));
  exit(1);
}

static struct Text ReadWhole(const char* path) {
  struct Text text = {NULL, 0};
  FILE* in = fopen(path, "rb");
  if (in == NULL) Die(path);
  size_t capacity = 1 << 16;
  text.data = malloc(capacity);
  for (;;) {
    /* Checks the first malloc as well as each realloc, since both lead back here before the buffer
       is used. */
    if (text.data == NULL) Die("malloc");
    text.size += fread(text.data + text.size, 1, capacity - text.size, in);
    /* A short read ends the loop, so size stays below capacity and the NUL has room. A file of
       exactly 65536 bytes fills the first buffer, doubles it, and ends on a read of 0 bytes. */
    if (text.size < capacity) break;
    capacity *= 2;
    text.data = realloc(text.data, capacity);
  }
  fclose(in);
  text.data[text.size] = '\0';
  return text;
}

static void GuidHex(char out[33]) {
  static const char kHex[] = "0123456789ABCDEF";
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) Die("getrandom");
  /* Sets the version nibble to 4 and, on the next line, the top two bits of byte 8 to binary 10:
     0xA7 becomes 0x47 and 0xF3 becomes 0xB3. Byte 7 holds the version because a GUID's third field
     lies in memory low byte first. */
  bytes[7] = (unsigned char)((bytes[7] & 0x0F) | 0x40);
  bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80);
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[32] = '\0';
}

/* Goes on after short writes and after interruption by a signal. A write that returns 0 counts as
   failure, as otherwise the loop might never end. */
static int WriteAll(int fd, const char* data, size_t left) {
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return -1;
    data += written;
    left -= (size_t)written;
  }
  return 0;
}

static int WriteAtomic(int directory, const char* name, const GString* bytes) {
  /* Shared by all threads: with the process id it gives each call its own temporary name, even
     when two threads write at once. Only uniqueness matters, so relaxed ordering is enough. */
  static unsigned long counter;
  char temporary[256];
  snprintf(temporary, sizeof temporary, ".%s.%x.%lx.tmp", name, (unsigned)getpid(),
           __atomic_fetch_add(&counter, 1, __ATOMIC_RELAXED));
  int fd = openat(directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  /* The data must be on disk before the rename; otherwise a power cut could leave the final name
     on an incomplete file. */
  int failed = WriteAll(fd, bytes->str, bytes->len) != 0 || fdatasync(fd) != 0;
  if (close(fd) != 0 || failed) return -1;
  /* Replaces an existing file of that name, which the second pass of Send relies on to turn LOCKED
     into UNLOCKED. */
  return renameat(directory, temporary, directory, name);
}

static void QueueTimestamp(char out[15]) {
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  /* Fourteen digits and the NUL fill the 15 bytes exactly. The time is local, and localtime_r
     keeps the worker threads from sharing one static struct tm. */
  strftime(out, 15, "%Y%m%d%H%M%S", &local);
}

/* Builds the text afresh on each call, so the UNLOCKED rewrite carries the time of the rewrite, in
   both Start and Next. The caller frees the string. */
static GString* ControlFile(const struct Group* group, const char* status) {
  char stamp[15];
  QueueTimestamp(stamp);
  GString* text = g_string_new(NULL);
  g_string_append_printf(text,
                         "[Control]\r\nStatus=%s\r\n\r\n[Delivery]\r\nStart=%s\r\nNext=%s\r\n"
                         "Priority=5\r\n\r\n[Parameters]\r\nSMTPFrom=" SENDER
                         "\r\nMX=\r\nServerPort=25\r\nFailTo=\r\nWarnTo=\r\nParseTokens=NO\r\n"
                         "\r\n[Recipients]\r\n",
                         status, stamp, stamp);
  for (size_t i = 0; i < group->count; ++i) {
    const char* address = group->addresses[i];
    /* An address without both '@' and '.' gets no line, though its group still gets a control
       file. */
    if (strchr(address, '@') == NULL || strchr(address, '.') == NULL) continue;
    for (const char* c = address; *c; ++c) {
      if (*c != '<' && *c != '>') g_string_append_c(text, *c);
    }
    g_string_append(text, "=Pending\r\n");
  }
  g_string_append(text, "\r\n");
  return text;
}

/* The part's content read from `stream`, which the part then owns. */
static GMimeObject* WithContent(GMimePart* part, GMimeStream* stream) {
  /* The default encoding says that the stream holds plain content; any transfer encoding set on
     the part is applied when the message is written. */
  GMimeDataWrapper* content =
      g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, content);
  /* The part and the wrapper hold references of their own, so dropping the local ones leaves the
     part as sole owner and frees everything with it. */
  g_object_unref(content);
  g_object_unref(stream);
  return GMIME_OBJECT(part);
}

static GMimeObject* TextPart(const struct Text* body) {
  GMimePart* part = g_mime_part_new_with_type("text", "plain");
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "us-ascii");
  return WithContent(part, g_mime_stream_mem_new_with_buffer(body->data, body->size));
}

static GMimeObject* AttachmentPart(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path);
  GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
  const char* name = strrchr(path, '/');
  /* Only the last path component goes into the message: "/data/a.bin" gives "a.bin". */
  g_mime_part_set_filename(part, name ? name + 1 : path);
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  /* The stream takes over the descriptor and closes it when the message is released. The file is
     read only while the message is being written, so it must stay in place until then. */
  return WithContent(part, g_mime_stream_fs_new(fd));
}

/* Returns a message that the caller must unref. The unrefs inside drop only local references,
   since the message and the multipart keep their own. */
static GMimeMessage* Compose(const struct Text* body, const char* attachment) {
  GMimeMessage* message = g_mime_message_new(FALSE);
  g_mime_object_append_header(GMIME_OBJECT(message), "Subject", SUBJECT, NULL);
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message, now);
  g_date_time_unref(now);
  GMimeObject* text = TextPart(body);
  if (attachment == NULL) {
    g_mime_message_set_mime_part(message, text);
  } else {
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    g_mime_multipart_add(mixed, text);
    GMimeObject* file = AttachmentPart(attachment);
    g_mime_multipart_add(mixed, file);
    g_object_unref(file);
    g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
    g_object_unref(mixed);
  }
  g_object_unref(text);
  return message;
}

/* The message in CR LF lines, dot-stuffed, ended by the queue's "." line. */
static int WriteMessage(int fd, GMimeMessage* message) {
  GMimeFormatOptions* format = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
  /* A pipe stream writes as a file stream does, but its flush does not fsync:
   * the send flushes the file once itself, as the other programs do. */
  GMimeStream* file = g_mime_stream_pipe_new(fd);
  /* Leaves the descriptor open when the streams go, because Send still has to flush and close it. */
  g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(file), FALSE);
  GMimeStream* buffered = g_mime_stream_buffer_new(file, GMIME_STREAM_BUFFER_BLOCK_WRITE);
  /* Output passes from the filter to the block buffer and then to the descriptor. The two upper
     streams are kept apart so that the closing line can enter below the filter. */
  GMimeStream* filtered = g_mime_stream_filter_new(buffered);
  GMimeFilter* stuffing = g_mime_filter_smtp_data_new();
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), stuffing);
  int failed = g_mime_object_write_to_stream(GMIME_OBJECT(message), format, filtered) < 0;
  /* Pushes out what the filter still holds, so that it lands ahead of the closing line. That line
     goes straight to the buffer: through the filter, its dot would be doubled as message text. */
  failed |= g_mime_stream_flush(filtered) != 0;
  failed |= g_mime_stream_write_string(buffered, ".\r\n") < 0;
  /* The buffer gathers blocks, so without this flush the tail of the message might not have
     reached the file when Send calls fdatasync. */
  failed |= g_mime_stream_flush(buffered) != 0;
  g_object_unref(stuffing);
  g_object_unref(filtered);
  g_object_unref(buffered);
  g_object_unref(file);
  g_mime_format_options_free(format);
  return failed ? -1 : 0;
}

static int Send(int directory, const struct Text* body, const char* attachment,
                const struct Group* groups, size_t group_count) {
  char message_id[33];
  char guid[33];
  GuidHex(message_id);
  /* Names are kept for the second pass, which must hit the same files. The extra slot keeps the
     size above zero when there are no groups, so NULL can only mean failure. Each name takes 71
     bytes with its NUL: 32 + 1 + 32 + 5 + 1. */
  char(*names)[80] = calloc(group_count + 1, sizeof *names);
  if (names == NULL) return -1;
  int failed = 0;
  for (size_t i = 0; i < group_count && !failed; ++i) {
    GuidHex(guid);
    snprintf(names[i], sizeof names[i], "%s_%s.mail", guid, message_id);
    GString* control = ControlFile(&groups[i], "LOCKED");
    failed = WriteAtomic(directory, names[i], control) != 0;
    g_string_free(control, TRUE);
  }
  if (!failed) {
    GMimeMessage* message = Compose(body, attachment);
    int fd = openat(directory, message_id, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    /* Short-circuits, so a failed open or write skips the flush; the close below still runs for
       any descriptor that was opened. */
    failed = fd < 0 || WriteMessage(fd, message) != 0 || fdatasync(fd) != 0;
    if (fd >= 0 && close(fd) != 0) failed = 1;
    g_object_unref(message);
  }
  char queued[48];
  snprintf(queued, sizeof queued, "%s.mbx", message_id);
  if (!failed) {
    /* The .mbx name appears only once the content is flushed, and the folder flush makes the names
       durable before any control file says UNLOCKED. Swapping these steps could release a message
       that a power cut then loses. */
    failed = renameat2(directory, message_id, directory, queued, RENAME_NOREPLACE) != 0 ||
             fsync(directory) != 0;
  }
  for (size_t i = 0; i < group_count && !failed; ++i) {
    GString* control = ControlFile(&groups[i], "UNLOCKED");
    failed = WriteAtomic(directory, names[i], control) != 0;
    g_string_free(control, TRUE);
  }
  free(names);
  return failed ? -1 : 0;
}

static int CompareEntries(const void* a, const void* b) {
  const struct Entry* x = a;
  const struct Entry* y = b;
  int order = strcmp(x->key, y->key);
  if (order != 0) return order;
  /* Indexes are unique, so distinct entries never compare equal and the result does not depend on
     how qsort treats ties. */
  return x->index < y->index ? 1 : -1; /* among equals the later one first */
}

/* Covers the space and the control characters below it, such as CR, LF and tab. Bytes above 127
   are kept, as the argument is unsigned. */
static int IsTrimmed(unsigned char c) { return c <= 32; }

/* The recipient text split into groups of one domain each, in the order of
 * the case-insensitive "domain=address" keys. */
static struct Group* GroupRecipients(char* text, size_t* group_count) {
  /* The text is cut up in place and the groups point into it, so the caller must keep it as long
     as the groups. Empty pieces between commas are skipped by strtok, and pieces without '@' are
     dropped. */
  size_t capacity = 1024, count = 0;
  struct Entry* entries = malloc(capacity * sizeof *entries);
  for (char* piece = strtok(text, ","); piece != NULL; piece = strtok(NULL, ",")) {
    while (*piece && IsTrimmed((unsigned char)*piece)) ++piece;
    size_t length = strlen(piece);
    while (length > 0 && IsTrimmed((unsigned char)piece[length - 1])) piece[--length] = '\0';
    for (char* c = piece; *c; ++c) {
      /* '=' separates the domain in the sort key and the address from its state in the control
         file, so it may not occur within an address. */
      if (*c == '=') *c = ':';
    }
    char* at = strchr(piece, '@');
    if (at == NULL) continue;
    if (count == capacity) entries = realloc(entries, (capacity *= 2) * sizeof *entries);
    if (entries == NULL) Die("realloc");
    char* key = malloc(2 * length + 2);
    if (key == NULL) Die("malloc");
    int written = sprintf(key, "%s=%s", at + 1, piece);
    for (int i = 0; i < written; ++i) key[i] = (char)toupper((unsigned char)key[i]);
    entries[count] = (struct Entry){piece, key, count};
    ++count;
  }
  qsort(entries, count, sizeof *entries, CompareEntries);
  struct Group* groups = calloc(count + 1, sizeof *groups);
  size_t groups_used = 0;
  for (size_t i = 0; i < count; ++i) {
    const char* domain = strchr(entries[i].address, '@') + 1;
    /* Sorting has put equal domains side by side, so comparing with the entry before is enough.
       This comparison heeds case, unlike the keys, so a change of spelling also starts a new
       group. */
    if (i == 0 || strcmp(domain, strchr(entries[i - 1].address, '@') + 1) != 0) {
      /* Sized for all the entries left, the most this group can take, so it never has to grow. */
      groups[groups_used].addresses = malloc((count - i) * sizeof(char*));
      ++groups_used;
    }
    struct Group* group = &groups[groups_used - 1];
    group->addresses[group->count++] = entries[i].address;
    free(entries[i].key);
  }
  free(entries);
  *group_count = groups_used;
  return groups;
}

static int OpenFolder(const char* path) {
  /* This descriptor serves both as the base for names in openat and the renames and as the target
     of the folder's fsync. */
  int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Die(path);
  return directory;
}

static void* SendSmall(void* argument) {
  struct Worker* w = argument;
  char recipient[] = SINGLE_RECIPIENT;
  char* addresses[] = {recipient};
  /* Borrows the two arrays on this thread's stack, which is enough because they are used only by
     the sends below. */
  struct Group group = {addresses, 1};
  int directory = OpenFolder(w->options->out);
  for (long i = 0; i < w->messages && !w->failed; ++i) {
    w->failed = Send(directory, w->body, NULL, &group, 1) != 0;
  }
  close(directory);
  return NULL;
}

static int RunSmall(const struct Options* options, const struct Text* body) {
  long threads = options->threads > 0 ? options->threads : 1;
  struct Worker* workers = calloc((size_t)threads, sizeof *workers);
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  if (workers == NULL || ids == NULL) Die("calloc");
  for (long t = 0; t < threads; ++t) {
    workers[t] = (struct Worker){options, body,
                                 options->count / threads + (t < options->count % threads), 0};
    if (pthread_create(&ids[t], NULL, SendSmall, &workers[t]) != 0) Die("pthread_create");
  }
  int failed = 0;
  for (long t = 0; t < threads; ++t) {
    pthread_join(ids[t], NULL);
    failed |= workers[t].failed;
  }
  return failed ? -1 : 0;
}

static struct Options ParseOptions(int argc, char** argv) {
  struct Options options = {argv[1], NULL, NULL, NULL, NULL, 1, 1};
  /* Options come in pairs after the scenario; a last key without a value is not looked at. */
  for (int i = 2; i + 1 < argc; i += 2) {
    const char* key = argv[i];
    const char* value = argv[i + 1];
    if (strcmp(key, "--out") == 0) {
      options.out = value;
    } else if (strcmp(key, "--body") == 0) {
      options.body = value;
    } else if (strcmp(key, "--file") == 0) {
      options.file = value;
    } else if (strcmp(key, "--addresses") == 0) {
      options.addresses = value;
    } else if (strcmp(key, "--count") == 0) {
      /* Text that is not a number gives 0, which means no messages here; for threads, RunSmall
         turns 0 or less into 1. */
      options.count = atol(value);
    } else if (strcmp(key, "--threads") == 0) {
      options.threads = atol(value);
    } else {
      fprintf(stderr, "orvamail_gmime_peer: unexpected argument %s\n", key);
      exit(2);
    }
  }
  if (options.out == NULL || options.body == NULL) {
    fprintf(stderr, "orvamail_gmime_peer: --out and --body are required\n");
    exit(2);
  }
  return options;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s small|attachment|recipients --out DIR --body FILE ...\n", argv[0]);
    return 2;
  }
  struct Options options = ParseOptions(argc, argv);
  /* Has to come before any other GMime call, and so before RunSmall starts its threads. */
  g_mime_init();
  struct Text body = ReadWhole(options.body);
  int failed;
  if (strcmp(options.scenario, "small") == 0) {
    failed = RunSmall(&options, &body);
  } else {
    char recipient[] = SINGLE_RECIPIENT;
    char* single[] = {recipient};
    struct Group one = {single, 1};
    struct Group* groups = &one;
    size_t group_count = 1;
    const char* attachment = NULL;
    if (strcmp(options.scenario, "attachment") == 0 && options.file != NULL) {
      attachment = options.file;
    } else if (strcmp(options.scenario, "recipients") == 0 && options.addresses != NULL) {
      /* The text is deliberately left allocated, since the groups' addresses point into it until
         Send has finished. */
      groups = GroupRecipients(ReadWhole(options.addresses).data, &group_count);
    } else {
      fprintf(stderr, "orvamail_gmime_peer: unknown scenario or missing input\n");
      return 2;
    }
    int directory = OpenFolder(options.out);
    failed = Send(directory, &body, attachment, groups, group_count) != 0;
  }
  if (failed) Die("writing the queue files");
  /* Reached only when no worker is running any more, because RunSmall joins them all before it
     returns. */
  g_mime_shutdown();
  return 0;
}
