"""What the image file adds to the kernel that it carries."""

import sys

from figures import BUILD_DIR, report
from image_file import ImageFile

KIB = 1 << 10


def main():
    image = ImageFile(BUILD_DIR / "out/bootimage")
    own_size = image.protected_end - image["payload_span"]
    return report("image without payload and signature", own_size / KIB, "KiB",
                  f"{image.protected_start // KIB} KiB of it are the boot sector and the setup",
                  at_most=200)


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
