"""What the corpus comparison scripts share: the exit status CTest reads as a skip, and telling other module formats
from MOD files."""

SKIP = 77


def other_format(path):
    """The name of the module format a file is in when it is not a MOD."""
    with open(path, "rb") as f:
        head = f.read(0x30)
    if head.startswith(b"Extended Module:"):
        return "XM"
    if head[0x2C:0x30] == b"SCRM":
        return "S3M"
    if head.startswith(b"IMPM"):
        return "IT"
    return None
