// filled in by the URL module
