"""What the Python tests share: the product's facts, drive C:, launcher runs, the stand-ins,
the X session, colours on screen, the machine lock and waits. ctest puts the folder above
on PYTHONPATH: `from support.product import VERSION`."""
