/*
 * Shows the modes on request and reads the answer as a number, starting over with a longer list
 * while the answer is "scan". Rows are counted across all cards in the order of video_cards, and
 * the key shown beside a row is that count. Whether a card knows the number is left for the caller
 * to find out.
 */
#include "early/realmode/video/menu.h"

#include "early/realmode/console.h"
#include "early/realmode/format.h"
#include "early/realmode/keyboard.h"
#include "early/realmode/text.h"
#include "early/realmode/video/cards.h"

namespace boot::realmode {
namespace {

constexpr char enter_key = '\r';
constexpr char backspace_key = '\b';
constexpr char bell = '\a';

// The word "scan" when it is read like a mode number.
constexpr uint32_t scan_request = 0x1ccb7;

bool user_wants_list() {
  realmode_puts(
      "Press <ENTER> to see video modes available, <SPACE> to continue, or wait 30 sec\n");
  realmode_key_flush();
  for (;;) {
    const char key = realmode_getchar_timeout();
    if (key == enter_key) return true;
    // A key of 0 means that the time is up, so without a user the current mode stays.
    if (key == ' ' || key == 0) return false;
    realmode_putchar(bell);
  }
}

char key_for(uint32_t place) {
  if (place < 10) return '0' + place;
  // Place 10 gives 'a' and place 35 gives 'z'. Later rows show no key and are asked for by the
  // number printed next to it.
  return place < not_alphanumeric ? 'a' + (place - 10) : ' ';
}

void print_mode(uint32_t place, const video_mode_entry& mode, const char* card_name) {
  char resolution[sizeof("65535x65535")];
  if (mode.depth) {
    realmode_sprintf(resolution, "%dx%d", mode.rows, mode.depth);
  } else {
    realmode_sprintf(resolution, "%d", mode.rows);
  }
  realmode_printf("%c %03X %4dx%-7s %-6s", key_for(place), mode.id ? mode.id : mode.size_number(),
                  mode.columns, resolution, card_name);
}

void print_list() {
  constexpr uint32_t longest_single_column = 19;
  uint32_t count = 0;
  for (const video_card* card : video_cards) count += card->modes.size;
  // Up to 19 modes get a line each, while 20 fill six lines of three and leave two for a seventh.
  const uint32_t per_line = count > longest_single_column ? 3 : 1;

  for (uint32_t i = 0; i < per_line; ++i) realmode_puts("Mode: Resolution:  Type: ");
  realmode_putchar('\n');

  uint32_t shown = 0;
  for (const video_card* card : video_cards) {
    for (const video_mode_entry& mode : card->modes) {
      if (!mode.columns || !mode.rows) continue;
      print_mode(shown++, mode, card->name);
      if (shown % per_line == 0) realmode_putchar('\n');
    }
  }
  if (shown % per_line) realmode_putchar('\n');
}

// Hexadecimal, except that the letters go on beyond "f": so every key of the list is its place.
uint32_t read_number() {
  char entry[4];
  uint32_t length = 0;
  for (char key; (key = realmode_getchar()) != enter_key;) {
    // When nothing has been typed, a backspace goes on to the next test and is dropped there, as
    // it is no digit.
    if (key == backspace_key && length) {
      --length;
      realmode_puts("\b \b");
    } else if (digit_value(key) != not_alphanumeric && length < sizeof(entry)) {
      entry[length++] = key;
      realmode_putchar(key);
    }
  }
  realmode_putchar('\n');

  if (!length) return mode_current;
  uint32_t value = 0;
  // For "scan" the digits are 28, 12, 10 and 23, so the sum is 28 * 4096 + 12 * 256 + 10 * 16 + 23
  // = 0x1ccb7, which is scan_request.
  for (const char character : span(entry, length)) value = value * 16 + digit_value(character);
  return value;
}

}  // namespace

uint16_t video_menu() {
  if (!user_wants_list()) return mode_current;
  for (;;) {
    print_list();
    realmode_puts("Enter a video mode or \"scan\" to scan for additional modes: ");
    const uint32_t number = read_number();
    if (number != scan_request) return number;
    realmode_cards_probe(true);
  }
}

}  // namespace boot::realmode
